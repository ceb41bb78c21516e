/*
 * Gives a Lua state its "lanes" library, with which scripts run functions on other threads and
 * exchange values with them. gen() makes a closure, and each call of that packs its function and
 * arguments into a parcel, starts a lane through the LaneThreads in the registry, and returns a
 * handle. The handle's environment table keeps the lane's outcome once it is unpacked. Lanes,
 * lindas and the thread list are all userdata around a shared_ptr, so a userdata owns one
 * reference to its object.
 */
#include "lua/lanes/Module.h"

#include "lua/Guard.h"
#include "lua/VM.h"
#include "lua/lanes/Lane.h"
#include "lua/lanes/Linda.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <sstream>

namespace nqlua::lanes {
namespace {

constexpr double forever = -1;
constexpr const char* threadsKey = "nqlua.lanes";

/// The type of a userdata that holds a std::shared_ptr<T>.
template <class T>
constexpr TypeDescriptor describeShared(const char* luaName, bool crossesLanes)
{
    using Pointer = std::shared_ptr<T>;
    return {.luaName = luaName,
            .kind = Kind::Value,
            .crossesLanes = crossesLanes,
            .payloadSize = sizeof(Pointer),
            .copy = [](void* to, const void* from) { new (to) Pointer(*static_cast<const Pointer*>(from)); },
            .release = [](void* payload) { static_cast<Pointer*>(payload)->~Pointer(); }};
}

template <class T>
constexpr TypeDescriptor sharedType = describeShared<T>("lanes.threads", false);
template <>
constexpr TypeDescriptor sharedType<Lane> = describeShared<Lane>("lanes.lane", false);
// Only a linda crosses lanes: the copied pointer leads to the same queues, which lock for
// themselves.
template <>
constexpr TypeDescriptor sharedType<Linda> = describeShared<Linda>("lanes.linda", true);

template <class T>
int pushShared(lua_State* L, const std::shared_ptr<T>& object)
{
    pushCopy(L, sharedType<T>, &object);
    return 1;
}

// The bare pointer is borrowed from the userdata, and stays good while that holds its reference.
template <class T>
T* toShared(lua_State* L, int position)
{
    const Userdata* userdata = Userdata::at(L, position);
    const bool isOne = userdata && userdata->type() == &sharedType<T> && userdata->object();
    return isOne ? static_cast<const std::shared_ptr<T>*>(userdata->object())->get() : nullptr;
}

template <class T>
T& checkShared(lua_State* L, int position)
{
    T* object = toShared<T>(L, position);
    // luaL_typerror() raises and does not return, so the dereference below never meets null.
    if (!object)
        luaL_typerror(L, position, sharedType<T>.luaName);
    return *object;
}

/// The lanes' functions are calls into the program, where a stopped script or a cancelled lane ends.
template <int (*function)(lua_State*)>
int guard(lua_State* L)
{
    failIfStopped(L);
    return guarded(L, [L] { return function(L); });
}

int unpackAll(lua_State* L, const Linda::Values& values)
{
    // Each parcel from packValues() holds one value, so the number of parcels is the number of
    // results.
    for (const ParcelPointer& value : values)
        value->unpack(L);
    return static_cast<int>(values.size());
}

// Lindas

Linda::Key checkKey(lua_State* L, int position)
{
    // lua_isstring() would accept numbers too, and the keys 1 and "1" would become one. The
    // explicit length keeps zero bytes inside a key.
    if (lua_type(L, position) == LUA_TSTRING)
        return std::string(lua_tostring(L, position), lua_objlen(L, position));
    if (lua_isboolean(L, position))
        return lua_toboolean(L, position) != 0;
    // NaN is refused because it has no order against other numbers, which the maps in Linda need
    // of their keys.
    const bool isNumber = lua_type(L, position) == LUA_TNUMBER && !std::isnan(lua_tonumber(L, position));
    luaL_argcheck(L, isNumber, position, "a key is a string, a number or a boolean");
    return lua_tonumber(L, position);
}

/// Removes the optional timeout behind self. A key that is a number needs one before it, which may be nil.
Deadline takeTimeout(lua_State* L)
{
    // In send("k", v) the string at 2 is the key and the wait has no limit. In send(1, "k", v) the
    // 1 is removed, so that the key is at 2 either way.
    if (lua_type(L, 2) != LUA_TNUMBER && !lua_isnil(L, 2))
        return deadlineIn(forever);
    const double seconds = luaL_optnumber(L, 2, forever);
    lua_remove(L, 2);
    return deadlineIn(seconds);
}

/// Of the arguments behind self and the key.
Linda::Values packValues(lua_State* L)
{
    Linda::Values values;
    for (int position = 3; position <= lua_gettop(L); ++position)
        values.push_back(std::make_shared<Parcel>(L, position, position));
    return values;
}

std::size_t optionalCount(lua_State* L, int position, double otherwise)
{
    const double count = luaL_optnumber(L, position, otherwise);
    // A fraction is cut, 2.7 to 2. Anything negative, NaN or too large for an int means unlimited,
    // which is how limit() without a count lifts a limit.
    return count >= 0 && count < std::numeric_limits<int>::max() ? static_cast<std::size_t>(count) : Linda::unlimited;
}

int lindaSend(lua_State* L)
{
    Linda& linda = checkShared<Linda>(L, 1);
    const Deadline deadline = takeTimeout(L);
    const Linda::Key key = checkKey(L, 2);
    luaL_checkany(L, 3);
    return toLua(L, linda.send(key, packValues(L), deadline));
}

int lindaReceive(lua_State* L)
{
    Linda& linda = checkShared<Linda>(L, 1);
    const Deadline deadline = takeTimeout(L);
    std::vector keys{checkKey(L, 2)};
    for (int position = 3; position <= lua_gettop(L); ++position)
        keys.push_back(checkKey(L, position));

    const auto received = linda.receive(keys, deadline);
    if (!received) {
        lua_pushnil(L);
        return 1;
    }
    // The keys were read from position 2 upward, so a value under the second of them has index 1
    // and its key lies at 3. The script gets that key, then the value.
    lua_pushvalue(L, 2 + static_cast<int>(received->key));
    return 1 + received->value->unpack(L);
}

int lindaSet(lua_State* L)
{
    Linda& linda = checkShared<Linda>(L, 1);
    // A lone nil clears the key, and so does giving no value at all. set("k", nil, 1) stores both,
    // the nil included.
    const bool clears = lua_gettop(L) == 3 && lua_isnil(L, 3);
    linda.set(checkKey(L, 2), clears ? Linda::Values() : packValues(L));
    return 0;
}

int lindaGet(lua_State* L)
{
    const int count = unpackAll(L, checkShared<Linda>(L, 1).get(checkKey(L, 2), optionalCount(L, 3, 1)));
    // An empty key gives one nil rather than no result.
    if (count == 0)
        lua_pushnil(L);
    return std::max(count, 1);
}

int lindaLimit(lua_State* L)
{
    checkShared<Linda>(L, 1).limit(checkKey(L, 2), optionalCount(L, 3, -1));
    return 0;
}

/// A number for one key; for none or several, a table by key.
int lindaCount(lua_State* L)
{
    Linda& linda = checkShared<Linda>(L, 1);
    if (lua_gettop(L) == 2)
        return toLua(L, static_cast<double>(linda.count(checkKey(L, 2))));

    // Without keys, only those that hold a value are listed, all counted under one lock. Keys that
    // are asked for each appear, with 0 if empty, but are counted one after another, so other
    // lanes may change them in between.
    auto counts = lua_gettop(L) == 1 ? linda.counts() : std::map<Linda::Key, std::size_t>();
    for (int position = 2; position <= lua_gettop(L); ++position)
        counts[checkKey(L, position)] = linda.count(checkKey(L, position));
    lua_newtable(L);
    for (const auto& [key, count] : counts) {
        std::visit([L](const auto& value) { toLua(L, value); }, key);
        lua_pushnumber(L, static_cast<double>(count));
        lua_rawset(L, -3);
    }
    return 1;
}

int lindaEquals(lua_State* L)
{
    return toLua(L, toShared<Linda>(L, 1) == toShared<Linda>(L, 2));
}

// Lanes

/// Pushes the table of the outcome of the ended lane that is self, with its size as element 0. It is unpacked once,
/// so that a result is the same value whenever it is asked for.
void pushOutcome(lua_State* L, const Lane& lane)
{
    lua_getfenv(L, 1);
    const int table = lua_gettop(L);
    lua_rawgeti(L, table, 0);
    if (lua_isnil(L, -1)) {
        const int count = lane.outcome() ? lane.outcome()->unpack(L) : 0;
        // The last result is on top of the stack, so storing runs downward: of three results, the
        // first one popped goes to place 3.
        for (int number = count; number > 0; --number)
            lua_rawseti(L, table, number);
        lua_pushinteger(L, count);
        lua_rawseti(L, table, 0);
    }
    lua_settop(L, table);
}

int laneJoin(lua_State* L)
{
    Lane& lane = checkShared<Lane>(L, 1);
    if (!lane.waitForEnd(deadlineIn(luaL_optnumber(L, 2, forever))) || lane.status() == Lane::Status::cancelled) {
        lua_pushnil(L);
        lua_pushstring(L, lane.status() == Lane::Status::cancelled ? "cancelled" : "timeout");
        return 2;
    }
    // Set only after the wait has succeeded: a join that timed out has not read the error, which
    // must still reach the log if nobody does.
    lane.errorRead();

    pushOutcome(L, lane);
    const int outcome = lua_gettop(L);
    lua_rawgeti(L, outcome, 0);
    const int count = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    // The extra slot is for the nil that goes before the error value.
    luaL_checkstack(L, count + 1, nullptr);
    if (lane.status() == Lane::Status::error)
        lua_pushnil(L);
    for (int number = 1; number <= count; ++number)
        lua_rawgeti(L, outcome, number);
    return lua_gettop(L) - outcome;
}

int laneResult(lua_State* L, Lane& lane)
{
    lane.waitForEnd(deadlineIn(forever));
    lane.errorRead();
    pushOutcome(L, lane);
    // A failed lane raises its own error value again in the script that asks for a result. A
    // cancelled one has no outcome, so its results are nil.
    if (lane.status() == Lane::Status::error) {
        lua_rawgeti(L, -1, 1);
        return lua_error(L);
    }
    // Place 0 of the table holds the size, which is no result of the lane.
    if (lua_tonumber(L, 2) == 0)
        return 0;
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    return 1;
}

/// Gives whether the lane has ended.
int laneCancel(lua_State* L)
{
    Lane& lane = checkShared<Lane>(L, 1);
    lane.cancel();
    // Without a number, the wait is as long as the one that LaneThreads grants when it is
    // destroyed.
    const double seconds = lua_type(L, 2) == LUA_TNUMBER ? lua_tonumber(L, 2) : LaneThreads::patienceInSeconds;
    return toLua(L, lane.waitForEnd(deadlineIn(seconds)));
}

int laneIndex(lua_State* L)
{
    Lane& lane = checkShared<Lane>(L, 1);
    if (lua_type(L, 2) == LUA_TNUMBER)
        return laneResult(L, lane);

    // Indexed by the value of Lane::Status, so the names must keep the order of its enumerators.
    constexpr const char* statusNames[] = {"pending", "running", "waiting", "done", "error", "cancelled"};
    const std::string_view name = luaL_checkstring(L, 2);
    if (name == "status")
        lua_pushstring(L, statusNames[static_cast<int>(lane.status())]);
    else if (name == "join" || name == "cancel")
        lua_pushcfunction(L, name == "join" ? guard<laneJoin> : guard<laneCancel>);
    else
        lua_pushnil(L);
    return 1;
}

// The module

/// The libraries that a list such as "math,table" leaves out; none for "*". The base library and "lanes" always stay.
std::vector<const char*> unnamedLibraries(lua_State* L, std::string list)
{
    std::ranges::replace(list, ',', ' ');
    std::istringstream words(list);
    std::set<std::string> named(std::istream_iterator<std::string>(words), {});
    const bool all = named.erase("*");
    named.erase("base");
    named.erase("ffi"); // It has no global: a lane requires it.
    // These count as named, so that the loop never lists them as left out. Each must be in
    // standardLibraries, or it would remain in the set and be reported as a bad name.
    named.insert({"_G", "coroutine", "lanes"});

    std::vector<const char*> unnamed;
    // The erase comes first in the condition so that it also runs for "*". Otherwise "*,math"
    // would leave "math" over and fail.
    for (const char* library : standardLibraries)
        if (!named.erase(library) && !all)
            unnamed.push_back(library);
    if (!named.empty())
        luaL_error(L, "Bad library name: %s", named.begin()->c_str());
    return unnamed;
}

/// Where the script defined the function at the position, as "main.lua:12"; empty for one of the program's.
std::string definedAt(lua_State* L, int position)
{
    lua_Debug info;
    // With ">", lua_getinfo() pops the function that it describes, so it is given a copy.
    lua_pushvalue(L, position);
    lua_getinfo(L, ">S", &info);
    // The line is -1 for a C function and 0 for a main chunk.
    if (info.linedefined <= 0)
        return {};
    return std::string(info.short_src) + ":" + std::to_string(info.linedefined);
}

/// What lanes.gen gives. Its upvalues are the list of libraries, the table of globals or nil, and the function.
int startLane(lua_State* L)
{
    const std::shared_ptr<VM> starter = VM::of(L);
    Lane::Task task{starter->libraries(), unnamedLibraries(L, luaL_checkstring(L, lua_upvalueindex(1))), nullptr,
                    starter->budget()};
    for (const char* name : {"dofile", "getfenv", "loadfile", "setfenv"}) {
        lua_pushstring(L, name);
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (lua_isnil(L, -1)) // What the starter may not use, its lanes may not either.
            task.withheldGlobals.push_back(name);
        lua_pop(L, 1);
    }
    // Each insertion goes to the bottom, so the function goes first and the globals then slip
    // beneath it. A call with 7 leaves globals, function, 7: the order in which the lane's side
    // unpacks and calls them.
    for (const int upvalue : {3, 2}) {
        lua_pushvalue(L, lua_upvalueindex(upvalue));
        lua_insert(L, 1);
    }
    task.call = std::make_shared<Parcel>(L, 1, lua_gettop(L));

    lua_getfield(L, LUA_REGISTRYINDEX, threadsKey);
    const std::shared_ptr<Lane> lane = checkShared<LaneThreads>(L, -1).start(std::move(task), definedAt(L, lua_upvalueindex(3)));
    // The script's handle: an error that it never read is told as the last copy goes.
    struct Handle {
        explicit Handle(std::shared_ptr<Lane> lane) : lane(std::move(lane)) {}
        // A copy would call handleGone() a second time, while the script might still hold the
        // lane.
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle() { lane->handleGone(); }
        std::shared_ptr<Lane> lane;
    };
    // This shared_ptr points to the lane but owns the Handle. Copies of the userdata therefore
    // keep the Handle alive, while the pointers held by LaneThreads and the lane's thread do not.
    pushShared(L, std::shared_ptr<Lane>(std::make_shared<Handle>(lane), lane.get()));
    // Each handle needs a table of its own, as a new userdata starts with an environment that it
    // shares with others.
    lua_newtable(L); // For the outcome.
    lua_setfenv(L, -2);
    return 1;
}

int gen(lua_State* L)
{
    // The function is the last argument. Without any arguments, position 1 is checked, which
    // raises the usual type error.
    const int function = std::max(lua_gettop(L), 1);
    luaL_checktype(L, function, LUA_TFUNCTION);
    // The defaults for the libraries and the globals, in the two slots behind the function. The
    // loop overwrites them, so a later argument wins over an earlier one.
    lua_pushliteral(L, "*");
    lua_pushnil(L);
    for (int position = 1; position < function; ++position) {
        if (lua_type(L, position) == LUA_TSTRING) {
            // Called for its check alone: a bad name fails here, not at the first start of a lane.
            unnamedLibraries(L, lua_tostring(L, position));
            lua_pushvalue(L, position);
            lua_replace(L, function + 1);
        } else if (!lua_isnil(L, position)) {
            luaL_checktype(L, position, LUA_TTABLE);
            lua_getfield(L, position, "globals");
            lua_replace(L, function + 2);
        }
    }
    // For gen("math", f) the stack is now "math", f, "math", nil, f, and the top three become the
    // upvalues that startLane() reads as 1, 2 and 3.
    lua_pushvalue(L, function);
    lua_pushcclosure(L, guard<startLane>, 3);
    return 1;
}

int sleep(lua_State* L)
{
    // A negative time is raised to 0, so that -1 is not taken for the endless wait that it means
    // as a timeout.
    sleepUntil(deadlineIn(std::max(0.0, luaL_optnumber(L, 1, 0))));
    return 0;
}

int linda(lua_State* L)
{
    return pushShared(L, std::make_shared<Linda>());
}

int configure(lua_State* L)
{
    // Takes any arguments and gives back the module's table, which open() stored as the upvalue.
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

template <class T>
int toString(lua_State* L)
{
    // The address is that of the shared object, so two userdata of one linda print alike.
    lua_pushfstring(L, "%s: %p", sharedType<T>.luaName, static_cast<void*>(&checkShared<T>(L, 1)));
    return 1;
}

/// Leaves the new metatable on the stack.
template <class T>
void registerMetatable(lua_State* L)
{
    pushNewMetatable(L, sharedType<T>);
    setFunction(L, "__tostring", toString<T>);
    keepMetatable(L, sharedType<T>);
}

} // namespace

void open(lua_State* L)
{
    const int top = lua_gettop(L);
    registerMetatable<LaneThreads>(L);
    // The registry holds the thread list until the state closes. Its release then runs
    // ~LaneThreads(), which cancels the lanes and waits for them.
    pushShared(L, std::make_shared<LaneThreads>());
    lua_setfield(L, LUA_REGISTRYINDEX, threadsKey);

    registerMetatable<Lane>(L);
    // A function rather than a table, since lane[1] has to wait for the lane and may raise its
    // error.
    setFunction(L, "__index", guard<laneIndex>);

    registerMetatable<Linda>(L);
    setFunction(L, "__eq", lindaEquals);
    lua_newtable(L);
    setFunction(L, "send", guard<lindaSend>);
    setFunction(L, "receive", guard<lindaReceive>);
    setFunction(L, "set", guard<lindaSet>);
    setFunction(L, "get", guard<lindaGet>);
    setFunction(L, "limit", guard<lindaLimit>);
    setFunction(L, "count", guard<lindaCount>);
    lua_setfield(L, -2, "__index");

    constexpr luaL_Reg functions[] = {{"gen", guard<gen>}, {"linda", guard<linda>}, {"sleep", guard<sleep>}, {}};
    luaL_register(L, "lanes", functions);
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, configure, 1);
    lua_setfield(L, -2, "configure");
    // Drops the metatables and the module's table, which the registrations above have stored where
    // they are needed.
    lua_settop(L, top);
}

} // namespace nqlua::lanes
