#include "lua/VM.h"

#include "foundation/ScopeExit.h"
#include "lua/Error.h"
#include "lua/Globals.h"
#include "lua/LibraryIndex.h"
#include "lua/Namespace.h"
#include "lua/VMLink.h"
#include "lua/lanes/Module.h"

#include <luajit.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <iterator>
#include <mutex>
#include <unordered_map>

namespace nqlua {
namespace {

/// LuaJIT sets no limit to calls that nest through C++, and would run out of the thread's stack.
constexpr int maxCallDepth = 200;

int traceback(lua_State* L)
{
    if (!lua_isstring(L, 1) && !(luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1)))
        lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    luaL_traceback(L, L, lua_tostring(L, -1), 1);
    return 1;
}

/// The states that stopAllScripts() reaches; never destroyed, as a VM may be closed by a static destructor.
struct RunningStates {
    std::mutex mutex;
    struct State {
        lua_State* L;
        bool hasOwnHook = false;
    };
    /// By their registries, which all coroutines of a state share.
    std::unordered_map<const void*, State> states;
    std::atomic<bool> stopped = false;

    static RunningStates& instance()
    {
        static auto& running = *new RunningStates;
        return running;
    }
};

const char* const stoppedMessage = "Scripts are stopped, since the program is closing";

void failEveryInstruction(lua_State* L, lua_Debug*)
{
    luaL_error(L, stoppedMessage);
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

std::string popMessage(lua_State* L)
{
    const char* text = lua_tostring(L, -1);
    std::string message = text ? text : "unknown error";
    lua_pop(L, 1);
    return message;
}

} // namespace

std::shared_ptr<VM> makeVM(lua_State* adopted)
{
    return VM::finish(std::shared_ptr<VM>(new VM(adopted, nullptr)));
}

std::shared_ptr<VM> makeVM(std::shared_ptr<MemoryBudget> budget)
{
    return VM::finish(std::shared_ptr<VM>(new VM(nullptr, std::move(budget))));
}

void stopAllScripts()
{
    RunningStates& running = RunningStates::instance();
    const std::lock_guard lock(running.mutex);
    running.stopped = true;
    for (const auto& [registry, state] : running.states)
        if (!state.hasOwnHook)
            stop(state.L);
}

void failIfStopped(lua_State* L)
{
    RunningStates& running = RunningStates::instance();
    if (!running.stopped)
        return;
    {
        // Taken once every stop has been made.
        const std::lock_guard lock(running.mutex);
        if (!running.states.contains(registryOf(L)))
            return;
    }
    // LuaJIT keeps the hook's events and its own flags in one byte, which its collector rewrites around every
    // finaliser: a stop made from another thread meanwhile is lost. Made here, on the script's own thread, it holds.
    stop(L);
    luaL_error(L, stoppedMessage);
}

void* MemoryBudget::allocate(void* budget, void* block, std::size_t oldSize, std::size_t newSize)
{
    auto& self = *static_cast<MemoryBudget*>(budget);
    if (newSize == 0) {
        std::free(block);
        self.used_ -= oldSize;
        return nullptr;
    }
    const std::size_t growth = newSize > oldSize ? newSize - oldSize : 0;
    if (growth > 0 && self.used_.fetch_add(growth) + growth > self.limit_) {
        self.used_ -= growth;
        return nullptr;
    }
    void* moved = std::realloc(block, newSize);
    if (!moved)
        self.used_ -= growth;
    else if (newSize < oldSize)
        self.used_ -= oldSize - newSize;
    return moved;
}

std::shared_ptr<VM> VM::finish(std::shared_ptr<VM> vm)
{
    vm->link_ = VMLink::attach(vm);
    setGlobals(vm->state());
    if (vm->owned_) {
        RunningStates& running = RunningStates::instance();
        const std::lock_guard lock(running.mutex);
        vm->registry_ = registryOf(vm->state_);
        running.states.emplace(vm->registry_, RunningStates::State{vm->state_});
        if (running.stopped)
            stop(vm->state_);
    }
    return vm;
}

VM::VM(lua_State* adopted, std::shared_ptr<MemoryBudget> budget)
    : budget_(std::move(budget)),
      owned_(adopted   ? nullptr
             : budget_ ? lua_newstate(MemoryBudget::allocate, budget_.get())
                       : luaL_newstate(),
             lua_close),
      state_(adopted ? adopted : owned_.get())
{
    if (!state_)
        throw std::bad_alloc();
    // As the library's own states have it.
    if (budget_)
        lua_atpanic(state_, [](lua_State* L) {
            std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(L, -1));
            return 0;
        });
}

VM::~VM()
{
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
    // The hook that stops a script runs only in interpreted code, and a loop that LuaJIT has compiled would never
    // see it; so a package's scripts, which have a budget, run interpreted. The jit library has just turned the
    // compiler on.
    if (budget_)
        luaJIT_setmode(state_, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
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

void VM::call(int argumentCount, int resultCount)
{
    const int handler = lua_gettop(state_) - argumentCount;
    // A stopped script would fail at its first instruction: it is not entered at all.
    if (owned_ && RunningStates::instance().stopped) {
        lua_settop(state_, handler - 1);
        throw Error(stoppedMessage);
    }
    if (callDepth_ >= maxCallDepth || !lua_checkstack(state_, 1 + std::max(resultCount, 0))) {
        lua_settop(state_, handler - 1);
        throw Error("stack overflow");
    }
    ++callDepth_;
    const NQ::ScopeExit leave([this] { --callDepth_; });

    lua_pushcfunction(state_, traceback);
    lua_insert(state_, handler);
    const int status = lua_pcall(state_, argumentCount, resultCount, handler);
    lua_remove(state_, handler);
    if (status == LUA_OK)
        return;
    std::string message = popMessage(state_);
    // Out of memory (perhaps while the traceback was made): what the script took is garbage now, but the collector
    // would wait for more allocations to look, and each would fail. It looks at once, so that the next call can run.
    if (status == LUA_ERRMEM || status == LUA_ERRERR)
        collectGarbage();
    throw Error(std::move(message));
}

void VM::collectGarbage()
{
    const int top = lua_gettop(state_);
    lua_cpcall(
        state_,
        [](lua_State* L) {
            lua_gc(L, LUA_GCCOLLECT, 0);
            return 0;
        },
        nullptr);
    lua_settop(state_, top);
}

void VM::reserveStack(int slots)
{
    if (!lua_checkstack(state_, slots))
        throw Error("stack overflow");
}

} // namespace nqlua
