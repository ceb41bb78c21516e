#include "lua/lanes/Lane.h"

#include "foundation/Logger.h"
#include "lua/Guard.h"
#include "lua/VM.h"

#include <utility>

namespace nqlua::lanes {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_lua.Lanes");

constexpr int instructionsBetweenChecks = 1000;

thread_local Lane* currentLane = nullptr;

void removeField(lua_State* L, const char* library, const char* name)
{
    lua_getglobal(L, library);
    lua_pushnil(L);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

void prepare(VM& vm, const Lane::Task& task, lua_Hook cancellationCheck)
{
    vm.initLanes();
    for (const auto& index : task.namespaces)
        vm.addLibrary(index);

    lua_State* L = vm.state();
    // Before the hook is set: a stop made until then is overwritten by it, and from then on the hook looks for it.
    vm.stopsInItsOwnHook();
    lua_sethook(L, cancellationCheck, LUA_MASKCOUNT, instructionsBetweenChecks);
    removeField(L, LUA_DBLIBNAME, "sethook");
    for (const char* name : task.withheldGlobals)
        removeField(L, "_G", name);
}

/// Replaces a light userdata of a parcel by the results of the call in it.
int unpackAndCall(lua_State* L)
{
    constexpr int globals = 2;
    guarded(L, [L] { return static_cast<const Parcel*>(lua_touserdata(L, 1))->unpack(L); });
    if (lua_istable(L, globals)) {
        for (lua_pushnil(L); lua_next(L, globals); lua_rawset(L, LUA_GLOBALSINDEX)) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
        }
    }
    lua_call(L, lua_gettop(L) - globals - 1, LUA_MULTRET);
    return lua_gettop(L) - globals;
}

/// Packs its arguments into the ParcelPointer that is the first of them.
int packArguments(lua_State* L)
{
    return guarded(L, [L] {
        *static_cast<ParcelPointer*>(lua_touserdata(L, 1)) = std::make_shared<Parcel>(L, 2, lua_gettop(L));
        return 0;
    });
}

/// Empties the stack into the parcel. Where that fails, it leaves the error in its place.
bool packStack(lua_State* L, ParcelPointer& parcel)
{
    if (!lua_checkstack(L, 2)) {
        lua_settop(L, 0);
        lua_pushliteral(L, "too many results");
        return false;
    }
    lua_pushlightuserdata(L, &parcel);
    lua_insert(L, 1);
    lua_pushcfunction(L, packArguments);
    lua_insert(L, 1);
    return lua_pcall(L, lua_gettop(L) - 1, 0, 0) == LUA_OK;
}

/// The error value on top of the stack as the log takes it: a string or a number cut to size, anything else by its
/// type. Raises nothing.
std::string errorText(lua_State* L)
{
    constexpr std::size_t longest = 4096;
    std::size_t length = 0;
    const int type = lua_type(L, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return std::string("(error object is a ") + lua_typename(L, type) + " value)";
    if (type == LUA_TNUMBER)
        return std::to_string(lua_tonumber(L, -1));
    const char* text = lua_tolstring(L, -1, &length);
    if (length <= longest)
        return std::string(text, length);
    return std::string(text, longest) + " [... cut: the message has " + std::to_string(length) + " bytes]";
}

} // namespace

Lane* Lane::current()
{
    return currentLane;
}

bool Lane::waitForEnd(Deadline deadline)
{
    std::unique_lock lock(mutex_);
    return waitUntil(lock, ended_, deadline, [this] { return hasEnded(); });
}

void Lane::run(Task task)
{
    currentLane = this;
    setThreadEndCheck(failIfLaneCancelled);
    status_ = Status::running;
    Status end = Status::error;
    try {
        end = runInNewVm(std::exchange(task, {}));
    } catch (const std::exception& error) {
        logger.err() << "A lane could not run: " << error.what();
    }
    const std::lock_guard lock(mutex_);
    status_ = end;
    ended_.notify_all();
    if (handleGone_)
        reportUnreadError();
}

void Lane::handleGone()
{
    const std::lock_guard lock(mutex_);
    handleGone_ = true;
    if (hasEnded())
        reportUnreadError();
}

void Lane::reportUnreadError()
{
    if (status_ != Status::error || errorRead_ || std::exchange(reported_, true))
        return;
    logger.err() << "A lane" << (function_.empty() ? "" : " of " + function_)
                 << " failed, and no one read its error before its handle went: " << errorText_;
}

Lane::Status Lane::runInNewVm(const Task& task)
{
    const auto vm = makeVM(task.budget);
    prepare(*vm, task, failIfCancelled);

    lua_State* L = vm->state();
    lua_settop(L, 0);
    lua_pushcfunction(L, unpackAndCall);
    lua_pushlightuserdata(L, const_cast<Parcel*>(task.call.get()));
    bool returned = false;
    {
        const MemoryBudget::ScriptRun script;
        returned = lua_pcall(L, 1, LUA_MULTRET, 0) == LUA_OK;
    }
    if (cancellation_.stop_requested())
        return Status::cancelled;
    if (!returned)
        errorText_ = errorText(L);
    // The program's own pushes, which may take the reserve: a script that filled the budget fails its own
    // allocations, not the packing of its results or of its error.
    const MemoryBudget::ProgramUse program;
    if (packStack(L, outcome_))
        return returned ? Status::done : Status::error;
    packStack(L, outcome_);
    return Status::error;
}

void Lane::failIfCancelled(lua_State* L, lua_Debug*)
{
    failIfStopped(L); // Which looks for the lane's cancellation first.
}

void Lane::failIfLaneCancelled(lua_State* L)
{
    if (!currentLane || !currentLane->cancellation_.stop_requested())
        return;
    // From now on every instruction fails, so that no pcall keeps the script going.
    lua_sethook(L, failIfCancelled, LUA_MASKCOUNT, 1);
    luaL_error(L, "%s", Cancelled().what());
}

LaneThreads::~LaneThreads()
{
    for (const auto& [lane, thread] : started_)
        lane->cancel();

    const Deadline deadline = deadlineIn(patienceInSeconds);
    for (auto& [lane, thread] : started_) {
        // Not waitForEnd(): this thread may be that of a cancelled lane itself.
        std::unique_lock lock(lane->mutex_);
        if (!lane->ended_.wait_until(lock, deadline, [&lane = lane] { return lane->hasEnded(); })) {
            logger.warn() << "A cancelled lane has not ended (it waits outside Lua, or loops in compiled code that "
                             "calls nothing of the program), and is left behind";
            thread.detach();
        }
    }
}

std::shared_ptr<Lane> LaneThreads::start(Lane::Task task, std::string function)
{
    std::erase_if(started_, [](const Started& started) { return started.lane->hasEnded(); });
    auto lane = std::make_shared<Lane>();
    lane->function_ = std::move(function);
    started_.push_back({lane, std::jthread([lane, task = std::move(task)]() mutable { lane->run(std::move(task)); })});
    return lane;
}

} // namespace nqlua::lanes
