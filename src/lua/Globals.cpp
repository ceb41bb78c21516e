/*
 * Gives scripts global functions that describe bound types and values, combine bits, cast objects
 * and mark their holds weak. setGlobals registers them in a state, and each then reads its
 * arguments from the Lua stack. The work of inspect and the conversion in cast run inside guarded,
 * which turns C++ exceptions into Lua errors, while the plain argument checks raise theirs
 * directly.
 */
#include "lua/Globals.h"

#include "lua/Convert.h"
#include "lua/Guard.h"
#include "lua/Namespace.h"

namespace nqlua {
namespace {

// Takes any number of arguments: bit_or(1, 4, 5) gives 5, and a call without arguments gives 0.
int bitOr(lua_State* L)
{
    unsigned bits = 0;
    for (int position = 1; position <= lua_gettop(L); ++position) {
        Value value = readValue(L, position);
        if (!convert(value, parameterFor<unsigned>))
            return luaL_error(L, "bad argument to bit_or");
        bits |= Convert<unsigned>::fromLua(L, value);
    }
    return toLua(L, bits);
}

/// Pushes nothing where the value is not of the type.
bool pushAs(lua_State* L, Value value, const TypeDescriptor& type)
{
    if (type.isEnum()) {
        if (!convert(value, {&type}))
            return false;
        pushEnum(L, type, value.integer);
        return true;
    }

    void* object = value.userdata ? value.userdata->liveObject() : nullptr;
    // castTo handles the type itself and its bases, and leaves the pointer as it was when it
    // fails, so downcast still starts from the original object. A downcast to a type that the
    // object is not gives null, and the cast fails.
    if (object && !castTo(type, *value.type, object))
        object = downcast(type, *value.type, object);
    // An object's new userdata shares the hold of the old one, so it keeps the same object alive.
    if (object && type.kind == Kind::Value)
        pushCopy(L, type, object);
    else if (object && value.type->kind == Kind::Object)
        pushObject(L, type, object, value.userdata->hold());
    else
        return false;
    return true;
}

int cast(lua_State* L)
{
    if (lua_gettop(L) != 2)
        return luaL_error(L, "`cast' requires two arguments: an object and a type");
    const auto node = toNamespace(readValue(L, 2));
    if (!node || !node->type)
        return luaL_error(L, "second argument to `cast' must be a type");
    return guarded(L, [&] {
        // A cast that does not apply is no error: pushAs has then pushed nothing, and nil becomes
        // the one result.
        if (!pushAs(L, readValue(L, 1), *node->type))
            lua_pushnil(L);
        return 1;
    });
}

// Marks do not add up: the holds form a set, so one unmark_weak undoes several calls of mark_weak.
int setWeak(lua_State* L, bool weak)
{
    const Value value = readValue(L, 1);
    luaL_argcheck(L, value.type->kind == Kind::Object, 1, "object expected");
    // An object that is no longer alive, or has no hold, is passed over silently.
    if (value.userdata->liveObject() && value.userdata->hold())
        markWeak(value.userdata->hold(), weak);
    return 0;
}

// Starts each overload on a new line, so that the list can follow any heading.
void listOverloads(const OverloadSet& function, std::string& text)
{
    for (const Overload& overload : function.overloads)
        text += "\n  " + function.describe(overload);
}

std::string describeNamespace(const Namespace& node)
{
    std::string text = node.type ? std::string("Type ") + node.type->luaName : "Namespace " + node.name;
    if (node.type) {
        const Members& members = *node.type->members;
        if (members.constructor)
            listOverloads(*members.constructor, text);
        for (const auto& [name, function] : members.statics)
            listOverloads(function, text);
    }
    for (const auto& [name, function] : node.functions)
        listOverloads(*function, text);
    for (const auto& [name, child] : node.children)
        text += (child->type ? "\n  type " : "\n  namespace ") + name;
    for (const auto& [name, constant] : node.constants())
        text += "\n  " + std::string(name) + " = " + std::to_string(constant.number);
    return text;
}

std::string describeValue(const Value& value)
{
    std::string text = value.type->luaName;
    if (value.type->isEnum())
        text += " = " + std::to_string(value.userdata->enumNumber());
    // Includes inherited methods, unlike the listing of a type, which shows its constructor and
    // statics.
    for (const auto& [name, method] : allMethods(*value.type))
        listOverloads(*method, text);
    return text;
}

int inspect(lua_State* L)
{
    return guarded(L, [L] {
        const Value value = readValue(L, 1);
        const auto node = toNamespace(value);
        return toLua(L, node ? describeNamespace(*node) : describeValue(value));
    });
}

} // namespace

void setGlobals(lua_State* L)
{
    lua_register(L, "inspect", inspect);
    lua_register(L, "bit_or", bitOr);
    lua_register(L, "cast", cast);
    // A missing or nil second argument means true, and needs its own test because lua_toboolean
    // gives false for both; mark_weak(x, false) unmarks.
    lua_register(L, "mark_weak", [](lua_State* S) { return setWeak(S, lua_isnoneornil(S, 2) || lua_toboolean(S, 2)); });
    lua_register(L, "unmark_weak", [](lua_State* S) { return setWeak(S, false); });
}

} // namespace nqlua
