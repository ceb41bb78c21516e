#include "lua/Userdata.h"

#include "lua/Error.h"
#include "lua/Members.h"

#include <atomic>
#include <memory>
#include <new>
#include <utility>

namespace nqlua {
namespace {

int objectGc(lua_State* L)
{
    Userdata* userdata = Userdata::at(L, 1);
    if (!userdata)
        return 0;
    const TypeDescriptor& type = *userdata->type();
    // An object's payload is its hold, which the collector releases for every userdata that a call is handed.
    if (type.kind == Kind::Object && userdata->takeBuilt())
        std::destroy_at(static_cast<std::shared_ptr<Hold>*>(userdata->payload()));
    else if (type.release && userdata->takeBuilt())
        type.release(userdata->payload());
    return 0;
}

/// Userdata of different types are never equal, even where they refer to one object. Of one type: two objects
/// are equal when they are the same object, two enumeration values when they carry the same number, and two values
/// only where their type declares how to compare them.
int objectEquals(lua_State* L)
{
    const Userdata* a = Userdata::at(L, 1);
    const Userdata* b = Userdata::at(L, 2);
    bool equal = false;
    if (a && b && a->type() == b->type()) {
        const TypeDescriptor& type = *a->type();
        const auto compare = type.members ? type.members->equals : nullptr;
        if (type.isEnum())
            equal = a->enumNumber() == b->enumNumber();
        else if (type.kind == Kind::Object || !compare)
            equal = a->liveObject() && a->liveObject() == b->liveObject();
        else
            equal = a->liveObject() && b->liveObject() && compare(a->liveObject(), b->liveObject());
    }
    lua_pushboolean(L, equal);
    return 1;
}

/// Lua compares two userdata through "__eq" only when both metatables hold the very same function, so all
/// types of a VM share one.
void setEquality(lua_State* L)
{
    static const char key = 0;
    lua_pushlightuserdata(L, const_cast<char*>(&key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, objectEquals);
        lua_pushlightuserdata(L, const_cast<char*>(&key));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_setfield(L, -2, "__eq");
}

int objectToString(lua_State* L)
{
    lua_pushfstring(L, "%s: %p", readValue(L, 1).type->luaName, lua_touserdata(L, 1));
    return 1;
}

int objectCall(lua_State* L)
{
    return luaL_error(L, "No call method!");
}

template <Operator operation, char symbol>
int objectArith(lua_State* L)
{
    lua_settop(L, 2);
    Value operands[] = {readValue(L, 1), readValue(L, 2)};
    auto& [left, right] = operands;
    if (const Members* members = left.type->members) {
        const TypeDescriptor* rightType = right.type == &pseudo::number ? &builtin::number : right.type;
        for (const Overload& overload : members->operators[static_cast<std::size_t>(operation)])
            if (overload.parameters[0].type == rightType)
                return callOperator(L, overload, operands);
    }
    return luaL_error(L, "No operator `%c' for types %s and %s", symbol, left.type->luaName, right.type->luaName);
}

void pushMethodTable(lua_State* L, const TypeDescriptor& type)
{
    const auto methods = allMethods(type);
    lua_createtable(L, 0, static_cast<int>(methods.size()));
    for (const auto& [name, method] : methods) {
        lua_pushlstring(L, name.data(), name.size());
        pushFunction(L, *method);
        lua_rawset(L, -3);
    }
}

/// The number of the type in its userdata's tags, the same in every VM.
std::uint32_t typeNumber(const TypeDescriptor& type)
{
    const std::atomic_ref shared(type.number);
    std::uint32_t number = shared.load(std::memory_order_acquire);
    if (number == 0) [[unlikely]] {
        static std::atomic<std::uint32_t> last = 0;
        const std::uint32_t fresh = ++last;
        if (fresh >= detail::typeCapacity)
            throw Error("Too many types have been handed to Lua");
        std::atomic_ref(detail::numberedTypes[fresh]).store(&type, std::memory_order_release);
        number = shared.compare_exchange_strong(number, fresh, std::memory_order_acq_rel) ? fresh : number;
    }
    return number;
}

/// Where every VM keeps the metatable of the type's userdata: an integer key of the registry below LUA_NOREF and
/// LUA_REFNIL (a lookup of either must still give nil) and so below every reference of luaL_ref(), which the registry
/// finds much faster than it finds a light userdata such as the type's address.
constexpr int metatableKey(std::uint32_t number)
{
    static_assert(LUA_NOREF == -2 && LUA_REFNIL == -1);
    return LUA_NOREF - int(number);
}

/// The key of the type's metatable: see metatableKey(std::uint32_t).
int metatableKey(const TypeDescriptor& type)
{
    return metatableKey(typeNumber(type));
}

/// A VM makes the metatable of a type when it first meets the type, and keeps it in its registry.
[[gnu::cold]] void makeMetatable(lua_State* L, const TypeDescriptor& type)
{
    constexpr int slotsNeeded = 7;
    if (type.kind == Kind::Undeclared)
        throw Error("A value of a type that is not declared cannot be handed to Lua");
    luaL_checkstack(L, slotsNeeded, type.luaName);

    pushNewMetatable(L, type);
    pushMethodTable(L, type);
    lua_setfield(L, -2, "__index");
    setEquality(L);
    setFunction(L, "__tostring", objectToString);
    setFunction(L, "__call", objectCall);
    keepMetatable(L, type);
}

} // namespace

Userdata userdataHead(const TypeDescriptor& type)
{
    return {Userdata::ownTag | typeNumber(type)};
}

void setFunction(lua_State* L, const char* name, lua_CFunction function)
{
    lua_pushcfunction(L, function);
    lua_setfield(L, -2, name);
}

void pushNewMetatable(lua_State* L, const TypeDescriptor& type)
{
    constexpr int fieldCount = 10;
    lua_createtable(L, 0, fieldCount);
    // A finaliser makes a userdata several times dearer, so plain values have none.
    if (type.release)
        setFunction(L, "__gc", objectGc);
    setFunction(L, "__add", objectArith<Operator::Add, '+'>);
    setFunction(L, "__sub", objectArith<Operator::Subtract, '-'>);
    setFunction(L, "__mul", objectArith<Operator::Multiply, '*'>);
    setFunction(L, "__div", objectArith<Operator::Divide, '/'>);
    lua_pushboolean(L, false);
    lua_setfield(L, -2, "__metatable");
}

void keepMetatable(lua_State* L, const TypeDescriptor& type)
{
    lua_pushvalue(L, -1);
    lua_rawseti(L, LUA_REGISTRYINDEX, metatableKey(type));
}

Userdata& newUserdata(lua_State* L, const TypeDescriptor& type)
{
    const std::size_t objectSize = type.kind == Kind::Object ? sizeof(void*) : 0;
    const std::uint32_t number = typeNumber(type);
    auto* userdata = new (lua_newuserdata(L, sizeof(Userdata) + type.payloadSize + objectSize))
        Userdata{Userdata::ownTag | number};
    lua_rawgeti(L, LUA_REGISTRYINDEX, metatableKey(number));
    if (lua_isnil(L, -1)) [[unlikely]] {
        lua_pop(L, 1);
        makeMetatable(L, type);
    }
    lua_setmetatable(L, -2);
    return *userdata;
}

void pushObject(lua_State* L, const TypeDescriptor& type, const void* object, std::shared_ptr<Hold> hold)
{
    Userdata& userdata = newUserdata(L, type);
    new (userdata.payload()) std::shared_ptr<Hold>(std::move(hold));
    *reinterpret_cast<const void**>(static_cast<char*>(userdata.payload()) + Userdata::objectSlot) = object;
    userdata.markBuilt();
}

void pushEnum(lua_State* L, const TypeDescriptor& type, int number)
{
    Userdata& userdata = newUserdata(L, type);
    new (userdata.payload()) int(number);
    userdata.markBuilt();
}

void pushCopy(lua_State* L, const TypeDescriptor& type, const void* value)
{
    if (!type.copy)
        throw Error(std::string(type.luaName) + " cannot be copied");
    Userdata& userdata = newUserdata(L, type);
    type.copy(userdata.payload(), value);
    userdata.markBuilt();
}

} // namespace nqlua
