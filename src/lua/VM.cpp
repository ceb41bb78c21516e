#include "lua/VM.h"

#include "foundation/Logger.h"
#include "foundation/ScopeExit.h"
#include "lua/Error.h"
#include "lua/Globals.h"
#include "lua/LibraryIndex.h"
#include "lua/Namespace.h"
#include "lua/Userdata.h"
#include "lua/VMLink.h"
#include "lua/lanes/Module.h"
#include "lua/lanes/Waiting.h"

#include <luajit.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <istream>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace nqlua {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_lua.VM");

/// LuaJIT sets no limit to calls that nest through C++, and would run out of the thread's stack.
constexpr int maxCallDepth = 200;

/// How often the program's pushes for one call, or a collection, are tried again after a finaliser's error: each
/// such error ends one finaliser, so it takes as many as there are failing finalisers pending.
constexpr int attemptsAfterErrors = 1000;

/// The longest message of an error that reaches a traceback or the log, in bytes: the rest is cut, with a note of
/// the full length, so that an error raised with a huge string neither stalls the frame that reports it nor fills
/// the log.
constexpr std::size_t longestMessage = 4096;

/// How often the message handler may be entered again from inside the __tostring of an error value that it
/// converts, as when that __tostring calls a function of the program that calls a script that fails.
constexpr int deepestConversion = 4;
thread_local int conversionDepth = 0;

/// A __tostring that never returns, such as one that calls tostring() on its own value, which LuaJIT runs as an
/// endless tail call, is ended after this many of its instructions.
constexpr int longestConversion = 100'000;
constexpr int conversionHookEvery = 1000;
thread_local int conversionHooks = 0;

/// How many bytes a state's allocator counts in its budget ahead of the state's growth (and keeps, of what the state
/// frees, up to twice as many): enough for the userdata of a few dozen calls, which then write nothing that the other
/// states of the budget share.
constexpr std::size_t countedAhead = 8 << 10;

/// The message of LuaJIT's memory error.
const char* const memoryMessage = "not enough memory";
const char* const stoppedMessage = "Scripts are stopped, since the program is closing";
const char* const budgetStoppedMessage =
    "The package's scripts are stopped, since they took the program's memory past its bound";

/// What the allocator of a budget's state knows of it; null for a state without a budget.
MemoryBudget::StateMemory* memoryOf(lua_State* L)
{
    void* memory = nullptr;
    return lua_getallocf(L, &memory) == MemoryBudget::allocate ? static_cast<MemoryBudget::StateMemory*>(memory)
                                                                : nullptr;
}

/// The budget of the state's allocations; null where they have none.
MemoryBudget* budgetOf(lua_State* L)
{
    const MemoryBudget::StateMemory* memory = memoryOf(L);
    return memory ? memory->budget : nullptr;
}

/// Whether the state's scripts are stopped, by the program's close or by their budget's stop.
bool isStopped(lua_State* L)
{
    if (detail::scriptsStopped)
        return true;
    const MemoryBudget* budget = detail::budgetStopped ? budgetOf(L) : nullptr;
    return budget && budget->scriptsStopped();
}

const char* stopMessage()
{
    return detail::scriptsStopped ? stoppedMessage : budgetStoppedMessage;
}

void endLongConversion(lua_State* L, lua_Debug*)
{
    if (isStopped(L))
        luaL_error(L, stopMessage());
    if (++conversionHooks * conversionHookEvery >= longestConversion)
        luaL_error(L, "the error value's __tostring does not end");
}

void stop(lua_State* L);
bool stopsInItsOwnHook(lua_State* L);

/// Calls the __tostring on top of the stack with the value at the index, under a protected call, on the script's own
/// budget and with a bound on its instructions. Leaves its string, or nothing.
bool convertByItsMetamethod(lua_State* L, int index)
{
    // The hook does not reach compiled code: the function is interpreted from now on.
    luaJIT_setmode(L, -1, LUAJIT_MODE_FUNC | LUAJIT_MODE_OFF);
    lua_pushvalue(L, index);
    const lua_Hook hook = lua_gethook(L);
    const int mask = lua_gethookmask(L), count = lua_gethookcount(L);
    const int hooks = std::exchange(conversionHooks, 0);
    lua_sethook(L, endLongConversion, LUA_MASKCOUNT, conversionHookEvery);
    ++conversionDepth;
    int status = LUA_OK;
    {
        const MemoryBudget::ScriptUse script;
        status = lua_pcall(L, 1, 1, 0);
    }
    --conversionDepth;
    conversionHooks = hooks;
    lua_sethook(L, hook, mask, count);
    // A stop made from another thread meanwhile was overwritten with the hook.
    if (isStopped(L) && !stopsInItsOwnHook(L))
        stop(L);
    if (status == LUA_OK && lua_type(L, -1) == LUA_TSTRING)
        return true;
    lua_pop(L, 1);
    return false;
}

/// The text with each NUL written as the log writes other control characters, "\x00".
std::string withoutNuls(const char* text, std::size_t length)
{
    std::string written;
    written.reserve(length);
    for (std::size_t at = 0; at < length; ++at) {
        if (text[at] == '\0')
            written += "\\x00";
        else
            written += text[at];
    }
    return written;
}

/// Pushes the text of the error value at the index, cut to size. A string or a number is read as it is; any other
/// value is converted by its __tostring (see convertByItsMetamethod()), and where that fails or gives no string, or
/// the conversions nest too deep, the value is named by its type. Raises nothing of its own.
void pushErrorText(lua_State* L, int index)
{
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    bool converted = lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER;
    if (converted)
        lua_pushvalue(L, index);
    else if (conversionDepth < deepestConversion && luaL_getmetafield(L, index, "__tostring"))
        converted = convertByItsMetamethod(L, index);
    if (!converted) {
        lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, index));
        return;
    }
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    if (std::memchr(text, '\0', std::min(length, longestMessage))) {
        // The traceback and the program's records take C strings, which would end at the first.
        const std::string whole = withoutNuls(text, std::min(length, longestMessage));
        lua_pushlstring(L, whole.data(), whole.size());
        if (length > longestMessage) {
            lua_pushfstring(L, " [... cut: the message has %d bytes]", static_cast<int>(length));
            lua_concat(L, 2);
        }
        lua_remove(L, -2);
        return;
    }
    if (length <= longestMessage)
        return;
    std::size_t kept = longestMessage;
    while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) // Not inside a UTF-8 sequence.
        --kept;
    lua_pushlstring(L, text, kept);
    lua_pushfstring(L, " [... cut: the message has %d bytes]", static_cast<int>(length));
    lua_concat(L, 2);
    lua_remove(L, -2);
}

/// Where the message handler leaves the value that the script raised, in the registry: made with the VM, so that the
/// handler's store allocates nothing.
char raisedKey;
/// Whether the handler of this thread's last failed call left its value there.
thread_local bool raisedKept = false;

/// The message handler of every protected call of the program's: the error's text, cut to size, and its traceback.
/// It keeps the value as it was raised in the registry. A handler that raised would be called again for its own
/// error, over and over: this one raises nothing.
int traceback(lua_State* L)
{
    // The message of a script that took all its memory still has its traceback.
    const MemoryBudget::ProgramUse program;
    if (!lua_checkstack(L, LUA_MINSTACK))
        return 1; // The value as it is: there is no room to convert it.
    lua_pushlightuserdata(L, &raisedKey);
    lua_pushvalue(L, 1);
    lua_rawset(L, LUA_REGISTRYINDEX);
    raisedKept = true;
    pushErrorText(L, 1);
    luaL_traceback(L, L, lua_tostring(L, -1), 1);
    return 1;
}

/// The states that stopAllScripts() reaches; never destroyed, as a VM may be closed by a static destructor.
struct RunningStates {
    std::mutex mutex;
    struct State {
        lua_State* L;
        bool hasOwnHook = false;
        const MemoryBudget* budget = nullptr;
    };
    /// By their registries, which all coroutines of a state share.
    std::unordered_map<const void*, State> states;

    static RunningStates& instance()
    {
        static auto& running = *new RunningStates;
        return running;
    }
};

void failEveryInstruction(lua_State* L, lua_Debug*)
{
    luaL_error(L, stopMessage());
}

void stop(lua_State* L)
{
    // At every instruction, so that no pcall keeps the script going.
    lua_sethook(L, failEveryInstruction, LUA_MASKCOUNT, 1);
}

const void* registryOf(lua_State* L)
{
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    const void* registry = lua_topointer(L, -1);
    lua_pop(L, 1);
    return registry;
}

/// Whether the state is one that stopAllScripts() reaches, and stops in its own hook.
bool stopsInItsOwnHook(lua_State* L)
{
    RunningStates& running = RunningStates::instance();
    const std::lock_guard lock(running.mutex);
    const auto found = running.states.find(registryOf(L));
    return found == running.states.end() || found->second.hasOwnHook;
}

/// The longest message that the program takes from a failed call: the handler's, which is a cut message and its
/// traceback, or one that was raised past the handler.
constexpr std::size_t longestReport = 4 * longestMessage;

std::string cutMessage(const char* text, std::size_t length, std::size_t longest)
{
    if (length <= longest)
        return withoutNuls(text, length);
    return withoutNuls(text, longest) + " [... cut: the message has " + std::to_string(length) + " bytes]";
}

std::string popMessage(lua_State* L)
{
    std::size_t length = 0;
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
    std::string message = text ? cutMessage(text, length, longestReport) : "unknown error";
    lua_pop(L, 1);
    return message;
}

/// Never destroyed, as a lane may call os.exit() while the process ends.
struct ExitHandler {
    std::mutex mutex;
    std::function<void(int)> handler;

    static ExitHandler& instance()
    {
        static auto& exit = *new ExitHandler;
        return exit;
    }
};

/// os.exit() of the scripts of a budget: the program closes in order, from whatever thread, and the script ends here.
int requestExit(lua_State* L)
{
    const int status = lua_isboolean(L, 1) ? (lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE)
                                           : static_cast<int>(luaL_optinteger(L, 1, EXIT_SUCCESS));
    std::function<void(int)> handler;
    {
        ExitHandler& exit = ExitHandler::instance();
        const std::lock_guard lock(exit.mutex);
        handler = exit.handler;
    }
    if (!handler) {
        logger.warn() << "A script called os.exit(" << status << "), which is refused to it";
        return luaL_error(L, "os.exit is refused to this script");
    }
    logger.warn() << "A script called os.exit(" << status << "): the program closes";
    handler(status);
    return luaL_error(L, "The program is closing, as the script asked");
}

/// Logs the error of a script's finaliser, which the guard below caught.
int reportFinaliserError(lua_State* L)
{
    const MemoryBudget::ProgramUse program;
    if (lua_isnoneornil(L, 1)) {
        logger.err() << "A finaliser of a script failed: (no message)";
        return 0;
    }
    pushErrorText(L, 1);
    if (detail::scriptsStopped && std::strcmp(lua_tostring(L, -1), memoryMessage) == 0)
        logger.info() << "A finaliser of a script was ended: " << stoppedMessage;
    else
        logger.err() << "A finaliser of a script failed: " << lua_tostring(L, -1);
    return 0;
}

/// LuaJIT raises a finaliser's error out of whatever allocation ran the collection, that is out of any later call
/// into the script, which then fails for nothing of its own. The finalisers that a script gives the metatables of
/// newproxy() run guarded instead: their errors are logged and go no further.
constexpr const char* guardFinalisers = R"(
    local newproxy, getmetatable, setmetatable, rawset, type = select(3, ...)
    local guard = {__newindex = function(metatable, key, value)
        if key == "__gc" and type(value) == "function" then value = guarded(value) end
        rawset(metatable, key, value)
    end}
    _G.newproxy = function(...)
        local proxy = newproxy(...)
        local metatable = getmetatable(proxy)
        if type(metatable) == "table" and getmetatable(metatable) == nil then setmetatable(metatable, guard) end
        return proxy
    end)";

/// The same for the finalisers that a script sets through ffi.gc() and debug.setmetatable(): once per state, as the
/// libraries are opened once.
constexpr const char* guardLibraryFinalisers = R"(
    local require, debug, rawget, rawset, type, getmetatable = select(3, ...)
    local found, ffi = pcall(require, "ffi")
    if found and type(ffi) == "table" and type(ffi.gc) == "function" then
        local gc = ffi.gc
        ffi.gc = function(cdata, finalise, ...)
            if type(finalise) == "function" then finalise = guarded(finalise) end
            return gc(cdata, finalise, ...)
        end
    end
    if type(debug) == "table" and type(debug.setmetatable) == "function" then
        local setmetatable = debug.setmetatable
        debug.setmetatable = function(value, metatable, ...)
            if type(metatable) == "table" and type(rawget(metatable, "__gc")) == "function" then
                rawset(metatable, "__gc", guarded(rawget(metatable, "__gc")))
            end
            return setmetatable(value, metatable, ...)
        end
    end)";

/// What both guards begin with: the reporter and pcall as the chunk's first two arguments, and the wrapping of a
/// finaliser.
constexpr const char* guardedFinaliser = R"(
    local report, pcall = ...
    local function guarded(finalise)
        return function(...)
            local ok, message = pcall(finalise, ...)
            if not ok then report(message) end
        end
    end
)";

/// Runs the guard with the reporter, pcall and the named globals as its arguments.
void runFinaliserGuard(lua_State* L, const char* guard, std::initializer_list<const char*> globals)
{
    const std::string source = std::string(guardedFinaliser) + guard;
    if (luaL_loadbuffer(L, source.data(), source.size(), "=finalisers") != 0)
        throw Error(lua_tostring(L, -1));
    lua_pushcfunction(L, reportFinaliserError);
    lua_getglobal(L, "pcall");
    for (const char* name : globals)
        lua_getglobal(L, name);
    if (lua_pcall(L, static_cast<int>(globals.size()) + 2, 0, 0) != 0)
        throw Error(lua_tostring(L, -1));
}

void installLibraryFinaliserGuard(lua_State* L)
{
    runFinaliserGuard(L, guardLibraryFinalisers, {"require", "debug", "rawget", "rawset", "type", "getmetatable"});
}

void installFinaliserGuard(lua_State* L)
{
    runFinaliserGuard(L, guardFinalisers, {"newproxy", "getmetatable", "setmetatable", "rawset", "type"});
}

/// LuaJIT does not verify compiled code, and damaged code takes the process down: the loaders of a script take
/// source text alone ("t"), whatever mode it asks for. The globals that the state lacks stay absent.
constexpr const char* textLoaders = R"(
    local load, loadfile, package, error, format = ...
    _G.load = function(chunk, name, _, env) return load(chunk, name, "t", env) end
    _G.loadstring = _G.load
    if _G.loadfile then
        _G.loadfile = function(name, _, env) return loadfile(name, "t", env) end
    end
    if _G.dofile then
        _G.dofile = function(name)
            local chunk, message = loadfile(name, "t")
            if not chunk then error(message, 2) end
            return chunk()
        end
    end
    local loaders = type(package) == "table" and package.loaders
    if type(loaders) == "table" and type(loaders[2]) == "function" and package.searchpath then
        local searchpath = package.searchpath
        loaders[2] = function(module)
            local path, missing = searchpath(module, package.path)
            if not path then return missing end
            local chunk, message = loadfile(path, "t")
            if not chunk then
                error(format("error loading module '%s' from file '%s':\n\t%s", module, path, message), 2)
            end
            return chunk
        end
    end)";

void installTextLoaders(lua_State* L)
{
    if (luaL_loadbuffer(L, textLoaders, std::strlen(textLoaders), "=loaders") != 0)
        throw Error(lua_tostring(L, -1));
    lua_getglobal(L, "load");
    lua_getglobal(L, "loadfile");
    lua_getglobal(L, LUA_LOADLIBNAME);
    lua_getglobal(L, "error");
    lua_getglobal(L, LUA_STRLIBNAME);
    if (lua_istable(L, -1))
        lua_getfield(L, -1, "format");
    else
        lua_pushnil(L);
    lua_remove(L, -2);
    if (lua_pcall(L, 5, 0, 0) != 0)
        throw Error(lua_tostring(L, -1));
}

/// debug.setmetatable() of the scripts of a budget: the metatable of a program's object holds the finaliser that
/// releases the object, which a script would otherwise take away, and orphan the object.
int setMetatableOfOwnValues(lua_State* L)
{
    if (Userdata::at(L, 1))
        return luaL_error(L, "The metatable of the program's object (%s) cannot be changed", luaL_typename(L, 1));
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

void guardProgramMetatables(lua_State* L)
{
    lua_getglobal(L, LUA_DBLIBNAME);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "setmetatable");
        if (lua_isfunction(L, -1)) {
            lua_pushcclosure(L, setMetatableOfOwnValues, 1);
            lua_setfield(L, -2, "setmetatable");
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

/// The longest message before which error() puts the place of its caller, in bytes.
constexpr std::size_t longestPlacedMessage = 64 * 1024;

/// error() of the scripts of a budget: Lua's own, but for a message longer than longestPlacedMessage, which is raised
/// as it stands: putting the place before it would copy all of it, on every raise, before any handler could cut it.
int raiseError(lua_State* L)
{
    const int level = static_cast<int>(luaL_optinteger(L, 2, 1));
    lua_settop(L, 1);
    const bool longText = lua_type(L, 1) == LUA_TSTRING && lua_objlen(L, 1) > longestPlacedMessage;
    if (lua_isstring(L, 1) && level > 0 && !longText) {
        luaL_where(L, level);
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

/// collectgarbage() of the scripts of a budget: Lua's own, whose first upvalue it is, but its allocator knows when
/// the collector is stopped.
int collectGarbageKnown(lua_State* L)
{
    if (MemoryBudget::StateMemory* memory = memoryOf(L); memory && lua_type(L, 1) == LUA_TSTRING) {
        const std::string_view option = lua_tostring(L, 1);
        if (option == "stop")
            memory->collectorStopped = true;
        else if (option == "restart")
            memory->collectorStopped = false;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

} // namespace

void guardBaseFunctions(lua_State* L)
{
    lua_pushcfunction(L, raiseError);
    lua_setglobal(L, "error");
    lua_getglobal(L, "collectgarbage");
    if (lua_isfunction(L, -1) && lua_tocfunction(L, -1) != collectGarbageKnown) {
        lua_pushcclosure(L, collectGarbageKnown, 1);
        lua_setglobal(L, "collectgarbage");
    } else {
        lua_pop(L, 1);
    }
}

RaisedValue::RaisedValue(std::shared_ptr<VMLink> link, const void* registry, int reference)
    : link_(std::move(link)), registry_(registry), reference_(reference)
{
}

RaisedValue::~RaisedValue()
{
    link_->release(reference_);
}

bool RaisedValue::push(lua_State* L) const
{
    if (registryOf(L) != registry_ || !link_->isLive() || !lua_checkstack(L, 1))
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference_);
    return true;
}

void guardFinalisers(lua_State* L)
{
    installFinaliserGuard(L);
}

void loadTextOnly(lua_State* L)
{
    installTextLoaders(L);
}

void throwRaisedError(lua_State* L)
{
    // A string is read as it is; anything else would have to be converted, which allocates.
    std::size_t length = 0;
    std::string message = lua_type(L, -1) == LUA_TSTRING
                              ? cutMessage(lua_tolstring(L, -1, &length), length, longestReport)
                              : "unknown error";
    if (lua_gettop(L) > 0)
        lua_pop(L, 1);
    throw Error(std::move(message));
}

void setExitHandler(std::function<void(int status)> handler)
{
    ExitHandler& exit = ExitHandler::instance();
    const std::lock_guard lock(exit.mutex);
    exit.handler = std::move(handler);
}

constinit thread_local int MemoryBudget::ProgramUse::depth = 0;
constinit thread_local int MemoryBudget::ScriptRun::depth = 0;

std::shared_ptr<VM> makeVM(lua_State* adopted)
{
    return VM::finish(new VM(adopted, nullptr));
}

std::shared_ptr<VM> makeVM(std::shared_ptr<MemoryBudget> budget)
{
    return VM::finish(new VM(nullptr, std::move(budget)));
}

void stopAllScripts()
{
    {
        RunningStates& running = RunningStates::instance();
        const std::lock_guard lock(running.mutex);
        detail::scriptsStopped = true;
        for (const auto& [registry, state] : running.states)
            if (!state.hasOwnHook)
                stop(state.L);
    }
    lanes::endWaits();
}

void MemoryBudget::stopScripts()
{
    RunningStates& running = RunningStates::instance();
    const std::lock_guard lock(running.mutex);
    stopped_ = true;
    detail::budgetStopped = true;
    for (const auto& [registry, state] : running.states)
        if (state.budget == this && !state.hasOwnHook)
            stop(state.L);
}

namespace detail {

std::atomic<bool> scriptsStopped = false;
std::atomic<bool> budgetStopped = false;
/// What else ends the scripts of this thread, such as the cancellation of a lane.
constinit thread_local ThreadEndCheck threadEnd = nullptr;

void checkStop(lua_State* L)
{
    if (threadEnd)
        threadEnd(L);
    if (!isStopped(L))
        return;
    {
        // Taken once every stop has been made.
        RunningStates& running = RunningStates::instance();
        const std::lock_guard lock(running.mutex);
        if (!running.states.contains(registryOf(L)))
            return;
    }
    // LuaJIT keeps the hook's events and its own flags in one byte, which its collector rewrites around every
    // finaliser: a stop made from another thread meanwhile is lost. Made here, on the script's own thread, it holds.
    stop(L);
    luaL_error(L, stopMessage());
}

} // namespace detail

void setThreadEndCheck(void (*check)(lua_State* L))
{
    detail::threadEnd = check;
}

namespace {

/// Frees a block of the state's that holds the size. Inline, as the collector frees most blocks that a call makes.
[[gnu::always_inline]] inline void freeBlock(BlockPool& pool, void* block, std::size_t size)
{
    if (!block)
        return;
    if (BlockPool::pools(size))
        pool.give(block, size);
    else
        std::free(block);
}

/// As realloc(), for a block of the state's that holds oldSize bytes, or none.
[[gnu::always_inline]] inline void* resizeBlock(BlockPool& pool, void* block, std::size_t oldSize, std::size_t newSize)
{
    if (!BlockPool::pools(newSize) && (!block || !BlockPool::pools(oldSize)))
        return std::realloc(block, newSize);
    if (block && BlockPool::holdsBoth(oldSize, newSize))
        return block;
    void* moved = BlockPool::pools(newSize) ? pool.take(newSize) : std::malloc(newSize);
    if (moved && block) {
        std::memcpy(moved, block, std::min(oldSize, newSize));
        freeBlock(pool, block, oldSize);
    }
    return moved;
}

} // namespace

bool MemoryBudget::StateMemory::countInBudget(std::size_t growth, std::size_t limit)
{
    // What was counted ahead is given back, and the growth counted with more ahead where there is room, or alone.
    std::atomic<std::size_t>& used = budget->used_;
    used -= std::exchange(ahead, 0);
    if (used.fetch_add(growth + countedAhead) + growth + countedAhead <= limit) {
        ahead = countedAhead;
        return true;
    }
    used -= growth + countedAhead;
    if (used.fetch_add(growth) + growth <= limit)
        return true;
    used -= growth;
    return false;
}

void MemoryBudget::StateMemory::giveBack(std::size_t bytes)
{
    ahead += bytes;
    if (ahead > 2 * countedAhead) {
        budget->used_ -= ahead - countedAhead;
        ahead = countedAhead;
    }
}

void* MemoryBudget::allocate(void* memory, void* block, std::size_t oldSize, std::size_t newSize)
{
    auto& state = *static_cast<StateMemory*>(memory);
    auto& self = *state.budget;
    if (newSize == 0) {
        freeBlock(state.blocks, block, oldSize);
        state.giveBack(oldSize);
        return nullptr;
    }
    const std::size_t growth = newSize > oldSize ? newSize - oldSize : 0;
    if (growth > 0 && ScriptRun::depth > 0 && ProgramUse::depth == 0 && (detail::scriptsStopped || self.stopped_))
        return nullptr;
    const std::size_t limit = ProgramUse::depth > 0 ? self.limit_ : self.limit_ - self.reserve_;
    if (growth > 0 && !state.count(growth, limit))
        return nullptr;
    // Past half the limit, a collector that the script stopped runs again: from the next check of the collector on,
    // its steps collect the garbage while the other half is taken, before the limit is reached. Starting it sets one
    // of its figures, and takes nothing of the state's.
    if (state.collectorStopped && state.state && self.used_ > self.limit_ / 2) {
        state.collectorStopped = false;
        lua_gc(state.state, LUA_GCRESTART, 0);
    }
    void* moved = resizeBlock(state.blocks, block, oldSize, newSize);
    if (!moved)
        state.giveBack(growth);
    else if (newSize < oldSize)
        state.giveBack(oldSize - newSize);
    return moved;
}

void VM::letGo(VM* vm)
{
    if (vm->frames_ > 0)
        vm->abandoned_ = true;
    else
        delete vm;
}

std::shared_ptr<VM> VM::finish(VM* made)
{
    std::shared_ptr<VM> vm(made, &VM::letGo);
    vm->link_ = VMLink::attach(vm);
    setGlobals(vm->state());
    lua_pushcfunction(vm->state_, traceback);
    vm->messageHandler_ = luaL_ref(vm->state_, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(vm->state_, &raisedKey);
    lua_pushboolean(vm->state_, false);
    lua_rawset(vm->state_, LUA_REGISTRYINDEX);
    if (vm->owned_) {
        RunningStates& running = RunningStates::instance();
        const std::lock_guard lock(running.mutex);
        vm->registry_ = registryOf(vm->state_);
        running.states.emplace(vm->registry_, RunningStates::State{vm->state_, false, vm->budget_.get()});
        if (isStopped(vm->state_))
            stop(vm->state_);
    }
    return vm;
}

VM::VM(lua_State* adopted, std::shared_ptr<MemoryBudget> budget)
    : budget_(std::move(budget)),
      memory_(budget_ && !adopted ? std::make_unique<MemoryBudget::StateMemory>(budget_.get()) : nullptr),
      owned_(adopted   ? nullptr
             : memory_ ? lua_newstate(MemoryBudget::allocate, memory_.get())
                       : luaL_newstate(),
             lua_close),
      state_(adopted ? adopted : owned_.get())
{
    if (!state_)
        throw std::bad_alloc();
    if (memory_)
        memory_->state = state_;
    // As the library's own states have it.
    if (budget_)
        lua_atpanic(state_, [](lua_State* L) {
            std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(L, -1));
            return 0;
        });
}

VM::~VM()
{
    if (link_)
        link_->forgetVm();
    if (owned_) {
        RunningStates& running = RunningStates::instance();
        const std::lock_guard lock(running.mutex);
        running.states.erase(registry_);
    }
    // First of all, as finalisers may run scripts.
    owned_.reset();
}

std::shared_ptr<VM> VM::of(lua_State* L)
{
    auto vm = VMLink::of(L)->enter();
    if (!vm)
        throw Error("The VM is closing");
    return vm;
}

void VM::stopsInItsOwnHook()
{
    RunningStates& running = RunningStates::instance();
    const std::lock_guard lock(running.mutex);
    if (const auto found = running.states.find(registry_); found != running.states.end())
        found->second.hasOwnHook = true;
}

void VM::initLanes()
{
    if (hasLanes_)
        return;
    if (!libraries_.empty())
        throw Error("Cannot init Lanes after libraries adding!");
    luaL_openlibs(state_);
    // A package's script, or one of its lanes, that ends the process would pull the program's libraries from under
    // the threads that use them; it asks for the program's close instead.
    if (budget_) {
        lua_getglobal(state_, LUA_OSLIBNAME);
        lua_pushcfunction(state_, requestExit);
        lua_setfield(state_, -2, "exit");
        lua_pop(state_, 1);
        nqlua::guardFinalisers(state_);
        installLibraryFinaliserGuard(state_);
        loadTextOnly(state_);
        guardBaseFunctions(state_);
        guardProgramMetatables(state_);
    }
    lanes::open(state_);
    hasLanes_ = true;
}

void VM::addLibrary(std::shared_ptr<const LibraryIndex> index)
{
    for (const auto& [name, node] : index->root().children) {
        pushNamespace(state_, node);
        lua_setglobal(state_, name.c_str());
    }
    libraries_.push_back(std::move(index));
}

void VM::runChunk(std::istream& source, const std::string& chunkName)
{
    const std::string text(std::istreambuf_iterator<char>(source), {});
    if (text.starts_with(LUA_SIGNATURE[0]))
        throw Error("Attempt to load a binary chunk into Lua VM");
    reserveStack(LUA_MINSTACK);
    // Text only: compiled code could also hide behind a first line that Lua skips.
    if (luaL_loadbufferx(state_, text.data(), text.size(), chunkName.c_str(), "t") != LUA_OK)
        throw Error("Failed to load chunk: " + popMessage(state_));
    call(0, 0);
}

// The steps of a call are inlined into it, as every call of a callback takes them all.
[[gnu::always_inline]] inline std::optional<Error> VM::prepareCall(const Pushes* push, int base, int valuesOnStack,
                                                                   int resultCount)
{
    lua_State* L = state_;
    // Whatever fails on the way leaves nothing of the call, as a failed call does.
    const auto leaveNothing = [&] { lua_settop(L, base - 1); };
    try {
        const MemoryBudget::ProgramUse program;
        if (!lua_checkstack(L, LUA_MINSTACK + std::max(resultCount, 0)))
            throw Error("stack overflow");
        lua_rawgeti(L, LUA_REGISTRYINDEX, messageHandler_);
        if (lua_tocfunction(L, -1) != traceback) { // A script may have rewritten the registry.
            lua_pop(L, 1);
            lua_pushcfunction(L, traceback);
        }
        if (valuesOnStack > 0)
            lua_insert(L, base);
        if (push)
            (*push)(L);
        return std::nullopt;
    } catch (const std::exception&) {
        leaveNothing();
        throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        if (std::current_exception())
            throw;
        // A Lua error, raised by an allocation (that ran out of memory, or whose collection ran a failing finaliser)
        // or by the pushes themselves.
        std::string message = popMessage(L);
        leaveNothing();
        if (message == memoryMessage)
            collectGarbage();
        return Error(std::move(message));
    }
}

[[gnu::always_inline]] inline void VM::callPrepared(int base, int resultCount)
{
    lua_State* L = state_;
    int status = LUA_OK;
    {
        // The script that runs has its own limit, also when a function of the program that uses the reserve calls it.
        const MemoryBudget::ScriptUse limit;
        const MemoryBudget::ScriptRun script;
        raisedKept = false;
        status = lua_pcall(L, lua_gettop(L) - base - 1, resultCount, base);
    }
    if (status == LUA_OK) {
        lua_remove(L, base);
        return;
    }
    std::string message = popMessage(L);
    lua_settop(L, base - 1);
    const std::shared_ptr<const RaisedValue> raised = status == LUA_ERRRUN ? takeRaisedValue() : nullptr;
    // Once the scripts are stopped, their allocations are refused: the stop, not a lack of memory, ended the call.
    if (isStopped(L) && status == LUA_ERRMEM)
        message = stopMessage();
    // Out of memory (perhaps while the traceback was made): what the script took is garbage now, but the collector
    // would wait for more allocations to look, and each would fail. It looks at once, so that the next call can run.
    if (status == LUA_ERRMEM || status == LUA_ERRERR)
        collectGarbage();
    throw Error(std::move(message), raised);
}

std::shared_ptr<const RaisedValue> VM::takeRaisedValue()
{
    if (!std::exchange(raisedKept, false))
        return nullptr;
    lua_State* L = state_;
    const int top = lua_gettop(L);
    try {
        const MemoryBudget::ProgramUse program;
        // The reference may take a bigger registry; without it the error has its text alone.
        return catchLuaErrors(L, [&]() -> std::shared_ptr<const RaisedValue> {
            if (!lua_checkstack(L, 2))
                return nullptr;
            lua_pushlightuserdata(L, &raisedKey);
            lua_rawget(L, LUA_REGISTRYINDEX);
            const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
            lua_pushlightuserdata(L, &raisedKey);
            lua_pushboolean(L, false);
            lua_rawset(L, LUA_REGISTRYINDEX);
            return std::make_shared<const RaisedValue>(link_, registry_ ? registry_ : registryOf(L), reference);
        });
    } catch (const std::exception&) {
        lua_settop(L, top);
        return nullptr;
    }
}

void VM::call(int argumentCount, int resultCount)
{
    call(argumentCount, resultCount, nullptr);
}

void VM::call(Pushes push, int resultCount)
{
    call(0, resultCount, &push);
}

[[gnu::always_inline]] inline void VM::call(int argumentCount, int resultCount, const Pushes* push)
{
    const int top = lua_gettop(state_);
    const int function = top - argumentCount;
    const auto dropArguments = [&] { lua_settop(state_, std::max(function - 1, 0)); };
    // A stopped script would fail at its first instruction: it is not entered at all.
    if (owned_ && isStopped(state_)) {
        if (!push)
            dropArguments();
        throw Error(stopMessage());
    }
    if (callDepth_ >= maxCallDepth) {
        if (!push)
            dropArguments();
        throw Error("stack overflow");
    }
    ++callDepth_;
    const NQ::ScopeExit leave([this] {
        --callDepth_;
        // What the program passed to a script that has taken all it may is collected now: the collector would
        // otherwise wait for the script to allocate far more than it can.
        if (budget_ && budget_->inReserve())
            collectGarbage();
    });
    const int valuesOnStack = push ? 0 : argumentCount + 1;
    const int base = top - valuesOnStack + 1;
    for (int attempt = 0;; ++attempt) {
        std::optional<Error> failure = prepareCall(push, base, valuesOnStack, resultCount);
        if (!failure)
            break;
        // Values on the stack are gone with the failure; pushed ones can be pushed again, and a finaliser that
        // failed meanwhile is not the call's failure.
        if (!push || attempt == attemptsAfterErrors)
            throw std::move(*failure);
        logger.err() << "Error while values were passed to a script: " << failure->what();
    }
    callPrepared(base, resultCount);
}

void VM::collectGarbage()
{
    const int top = lua_gettop(state_);
    // A finaliser's error ends the collection where it is; the next one goes on.
    for (int attempt = 0; attempt <= attemptsAfterErrors; ++attempt) {
        const int status = lua_cpcall(
            state_,
            [](lua_State* L) {
                lua_gc(L, LUA_GCCOLLECT, 0);
                return 0;
            },
            nullptr);
        lua_settop(state_, top);
        if (status != LUA_ERRRUN)
            break;
    }
}

void VM::reserveStack(int slots)
{
    if (!lua_checkstack(state_, slots))
        throw Error("stack overflow");
}

} // namespace nqlua
