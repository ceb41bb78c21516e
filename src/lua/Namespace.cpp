/*
 * Presents the tree of dotted names to Lua as userdata, each with a metatable of its own. A field
 * that the userdata's member table lacks falls through to that table's own metatable, whose
 * __index searches the node and stores what it finds. Calling the userdata runs the type's
 * constructor. The closures in both metatables carry the userdata as their upvalue: that is how
 * they reach the node, and it keeps the node alive as long as one of them is reachable.
 */
#include "lua/Namespace.h"

#include <algorithm>

namespace nqlua {
namespace {

using NodePointer = std::shared_ptr<const Namespace>;

constexpr TypeDescriptor namespaceType{
    .luaName = "namespace__",
    .kind = Kind::Value,
    .payloadSize = sizeof(NodePointer),
    .release = [](void* payload) { static_cast<NodePointer*>(payload)->~NodePointer(); },
};

/// Calls `visit` with each enumeration whose values are reached through the node.
template <class Visit>
void forEachEnum(const Namespace& node, Visit visit)
{
    const TypeDescriptor* own = node.type;
    if (own &&
        (own->kind == Kind::ScopedEnum || (own->kind == Kind::PlainEnum && own->members->valuesAlsoUnderOwnName)))
        visit(*own);
    // Only direct children count, and a scoped one is passed over, since its values need its own
    // name in front.
    for (const auto& [name, child] : node.children)
        if (child->type && child->type->kind == Kind::PlainEnum)
            visit(*child->type);
}

/// The node of the running closure. Only a finaliser that runs as the VM closes can find it released.
const Namespace& closureNode(lua_State* L)
{
    const void* node = Userdata::at(L, lua_upvalueindex(1))->object();
    if (!node)
        luaL_error(L, "The VM is closing");
    return **static_cast<const NodePointer*>(node);
}

// A type's static function hides a free function of the same name. pushFunction() keeps the
// returned address, so the set must outlive every Lua function made from it.
const OverloadSet* findFunction(const Namespace& node, std::string_view name)
{
    if (node.type) {
        const auto& statics = node.type->members->statics;
        if (const auto entry = statics.find(name); entry != statics.end())
            return &entry->second;
    }
    const auto entry = node.functions.find(name);
    return entry != node.functions.end() ? entry->second : nullptr;
}

bool pushMember(lua_State* L, const Namespace& node, std::string_view name)
{
    // The order settles what a shared name means: a child first, then a function, then an
    // enumeration value.
    if (const auto child = node.children.find(name); child != node.children.end()) {
        pushNamespace(L, child->second);
        return true;
    }
    if (const OverloadSet* function = findFunction(node, name)) {
        pushFunction(L, *function);
        return true;
    }
    bool found = false;
    // The visit cannot be stopped early, so `found` keeps a second match from pushing a second
    // value. The first enumeration visited wins, as it does with emplace() in constants().
    forEachEnum(node, [&](const TypeDescriptor& type) {
        const auto& values = type.members->enumValues;
        const auto value = std::ranges::find(values, name, &EnumValue::name);
        if (!found && value != values.end()) {
            pushEnum(L, type, value->number);
            found = true;
        }
    });
    return found;
}

/// Fills the table of members on demand, so that publishing costs little and a second look-up stays in Lua.
int namespaceIndex(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    // With exactly two slots in use, the member that pushMember() pushes lands in slot 3, where
    // the store below expects it.
    lua_settop(L, 2);
    if (lua_type(L, 2) != LUA_TSTRING)
        return 0;
    std::size_t size = 0;
    const char* name = lua_tolstring(L, 2, &size);
    // A miss reads as nil and is not stored, so the next look-up of that name searches again.
    if (!pushMember(L, closureNode(L), {name, size}))
        return 0;
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    lua_rawset(L, 1);
    return 1;
}

int namespaceCall(lua_State* L)
{
    const Namespace& node = closureNode(L);
    if (!node.type || !node.type->members->constructor)
        return luaL_error(L, "'%s' is not callable", node.name.c_str());
    luaL_checkany(L, 1);
    // Lua passes the called userdata as the first argument. Without it the constructor's own
    // arguments start at 1: a call with one argument arrives as two values and reaches call() as
    // one.
    lua_remove(L, 1);
    return call(L, *node.type->members->constructor);
}

int namespaceToString(lua_State* L)
{
    const Namespace& node = closureNode(L);
    if (node.type)
        lua_pushfstring(L, "Type %s", node.type->luaName);
    else
        lua_pushfstring(L, "Namespace %s", node.name.c_str());
    return 1;
}

} // namespace

std::map<std::string_view, Namespace::Constant> Namespace::constants() const
{
    std::map<std::string_view, Constant> constants;
    forEachEnum(*this, [&](const TypeDescriptor& enumeration) {
        for (const EnumValue& value : enumeration.members->enumValues)
            constants.emplace(value.name, Constant{&enumeration, value.number});
    });
    return constants;
}

void pushNamespace(lua_State* L, std::shared_ptr<const Namespace> node)
{
    constexpr int slotsNeeded = 6;
    luaL_checkstack(L, slotsNeeded, node->name.c_str());

    // Each node has a metatable of its own, which leads to its table of members.
    auto* userdata = new (lua_newuserdata(L, sizeof(Userdata) + sizeof(NodePointer)))
        Userdata(userdataHead(namespaceType));
    const int self = lua_gettop(L);
    const auto setClosure = [&](const char* name, lua_CFunction function) {
        lua_pushvalue(L, self);
        lua_pushcclosure(L, function, 1);
        lua_setfield(L, -2, name);
    };

    pushNewMetatable(L, namespaceType);
    setClosure("__call", namespaceCall);
    setClosure("__tostring", namespaceToString);
    lua_newtable(L);
    lua_newtable(L);
    setClosure("__index", namespaceIndex);
    lua_setmetatable(L, -2);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, self);
    // The payload is made after the Lua calls that can raise an error, and marked as built only
    // once it exists.
    new (userdata->payload()) NodePointer(std::move(node));
    userdata->markBuilt();
}

std::shared_ptr<const Namespace> toNamespace(const Value& value)
{
    // The descriptor's address identifies the type. The result is a share of its own, so the node
    // stays valid after the userdata is collected.
    if (value.type != &namespaceType || !value.userdata->object())
        return nullptr;
    return *static_cast<const NodePointer*>(value.userdata->object());
}

} // namespace nqlua
