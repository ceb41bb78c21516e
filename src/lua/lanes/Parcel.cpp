/*
 * Copies Lua values out of one VM into a flat list of C++ items and builds them again in another.
 * Items name each other by index, so shared values and cycles survive. Packing first gives the
 * values to send their numbers, then works through the list while tables and functions add what
 * they lead to at its end. Unpacking makes a Lua value for every item before it links them. Both
 * sides keep helper tables at fixed stack positions, indexed by the same item numbers. The
 * finished list is charged to the packing VM's memory budget, and the destructor gives the charge
 * back.
 */
#include "lua/lanes/Parcel.h"

#include "lua/Error.h"
#include "lua/Namespace.h"
#include "lua/VM.h"
#include "lua/VMLink.h"
#include "lua/lanes/Module.h"

#include <map>
#include <string>
#include <type_traits>
#include <variant>

namespace nqlua::lanes {
namespace {

/// The first item of every parcel.
constexpr int nilItem = 0;

struct Nil {};

// Fields are pairs of item numbers, key first, so a table can contain itself. For t = {t}, the
// table is item 1 and its key, the number 1, is item 2, which gives the single field {2, 1}.
struct Table {
    std::vector<std::pair<int, int>> fields;
    int metatable = nilItem;
};

struct Function {
    // The address of the variable is only compared, never followed, so it may outlast the state it
    // came from.
    struct Upvalue {
        int item;
        const void* variable; ///< The same for functions that share the upvalue.
    };

    std::string code;
    std::vector<Upvalue> upvalues;
};

/// A standard library, or the function in it that has one of these names.
struct Standard {
    const char* library;
    // Empty when the value is the library itself.
    std::vector<std::string> names;
};

/// A copy of the payload of one of the framework's userdata.
class Bound {
public:
    // The memory has its owner before the copy starts, while the deleter's type is still null. If
    // the copy throws, the deleter frees the bytes without releasing a payload that was never
    // built.
    explicit Bound(const Userdata& userdata)
        : payload_(::operator new(userdata.type()->payloadSize), Release{nullptr}), object_(userdata.object())
    {
        userdata.type()->copy(payload_.get(), userdata.payload());
        payload_.get_deleter().type = userdata.type();
    }

    void push(lua_State* L) const
    {
        const TypeDescriptor& type = *payload_.get_deleter().type;
        if (type.kind == Kind::Object)
            pushObject(L, type, object_, *static_cast<const std::shared_ptr<Hold>*>(payload_.get()));
        else
            pushCopy(L, type, payload_.get());
    }

private:
    struct Release {
        const TypeDescriptor* type; ///< Null until the payload is built.

        void operator()(void* payload) const
        {
            if (type && type->release)
                type->release(payload);
            ::operator delete(payload);
        }
    };

    std::unique_ptr<void, Release> payload_;
    const void* object_;
};

// It never returns, so callers can end with it where they have no item to give.
[[noreturn]] void refuse(const std::string& what)
{
    throw Error(what + " cannot be handed to another lane");
}

/// Pushes nil where the VM has no such library.
void pushLibrary(lua_State* L, const char* library)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushstring(L, library);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

/// The keys under which the table on top of the stack has the value.
std::vector<std::string> namesOf(lua_State* L, int value)
{
    std::vector<std::string> names;
    // The value's index must be absolute, since the loop pushes above it. Only string keys reach
    // lua_tostring: it would turn a number key into a string in place, which confuses lua_next.
    if (lua_istable(L, -1))
        for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1))
            if (lua_type(L, -2) == LUA_TSTRING && lua_rawequal(L, -1, value))
                names.emplace_back(lua_tostring(L, -2));
    return names;
}

// Takes the first match in the order of standardLibraries. The table of globals gives {"_G", {}},
// and print gives {"_G", {"print"}}. The value's index must be absolute here too.
std::optional<Standard> findStandard(lua_State* L, int value)
{
    for (const char* library : standardLibraries) {
        pushLibrary(L, library);
        const bool isLibrary = lua_rawequal(L, -1, value);
        auto names = lua_iscfunction(L, value) ? namesOf(L, value) : std::vector<std::string>();
        lua_pop(L, 1);
        if (isLibrary || !names.empty())
            return Standard{library, std::move(names)};
    }
    return std::nullopt;
}

// Stack room for everything except the unpacked results. It can be a constant because nested
// values go through the list, not through recursion.
constexpr int workingSlots = 16;

} // namespace

struct Parcel::Item {
    // Nil stands first, so a default-built item is nil.
    std::variant<Nil, bool, double, std::string, void*, Table, Function, Standard, const OverloadSet*,
                 std::shared_ptr<const Namespace>, Bound>
        value;
};

/// Works through a list, so that no depth of nesting exhausts a stack.
class Parcel::Packer {
public:
    Packer(lua_State* L, std::vector<Item>& items) : L(L), items_(items)
    {
        luaL_checkstack(L, workingSlots, nullptr);
        // The stack positions of these two tables were computed when the members were initialised,
        // so nothing may be pushed before them, and their order must match the members.
        lua_newtable(L);
        lua_newtable(L);
        // Fills index 0, so that the value numbered n lands at items_[n].
        items_.emplace_back();
    }

    /// The item that the value has or will have.
    int enlist(int position)
    {
        if (lua_isnil(L, position))
            return nilItem;
        // Numbers are no faithful keys: NaN is none, and the two zeros are one.
        const bool hasIdentity = lua_type(L, position) != LUA_TNUMBER;
        // A value not seen yet reads as nil, which lua_tointeger turns into 0. Nil itself has
        // already returned, so 0 can only mean that the value is new.
        lua_pushvalue(L, position);
        lua_rawget(L, itemsOfValues_);
        const int known = static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        if (known != nilItem)
            return known;

        // Storing the value under its number also keeps it from being collected until it is
        // packed.
        lua_pushvalue(L, position);
        lua_rawseti(L, valuesOfItems_, ++lastEnlisted_);
        if (hasIdentity) {
            lua_pushvalue(L, position);
            lua_pushinteger(L, lastEnlisted_);
            lua_rawset(L, itemsOfValues_);
        }
        return lastEnlisted_;
    }

    void packEnlisted()
    {
        // The limit is read afresh on each pass, because pack() may enlist more values. The loop
        // ends once no item leads to a new one, and a cycle ends it too, as known values get their
        // old number.
        for (int item = nilItem + 1; item <= lastEnlisted_; ++item) {
            lua_rawgeti(L, valuesOfItems_, item);
            items_.push_back(pack(lua_gettop(L)));
            lua_pop(L, 1);
        }
        // Drops both helper tables, so the packer cannot be used after this.
        lua_pop(L, 2);
    }

private:
    int enlistAndPop()
    {
        const int item = enlist(lua_gettop(L));
        lua_pop(L, 1);
        return item;
    }

    Item pack(int value)
    {
        switch (lua_type(L, value)) {
        case LUA_TBOOLEAN:
            return {lua_toboolean(L, value) != 0};
        case LUA_TNUMBER:
            return {lua_tonumber(L, value)};
        case LUA_TSTRING:
            // The explicit length keeps zero bytes inside the string.
            return {std::string(lua_tostring(L, value), lua_objlen(L, value))};
        case LUA_TLIGHTUSERDATA:
            return {lua_touserdata(L, value)};
        case LUA_TTABLE:
            return packTable(value);
        case LUA_TFUNCTION:
            return lua_iscfunction(L, value) ? packNativeFunction(value) : packFunction(value);
        case LUA_TUSERDATA:
            return packUserdata(readValue(L, value));
        default:
            refuse(lua_isthread(L, value) ? "A coroutine" : "Foreign data");
        }
    }

    Item packTable(int value)
    {
        // Must come before the fields are read. Otherwise a reference to the globals would pack
        // everything that they lead to.
        if (auto library = findStandard(L, value))
            return {std::move(*library)};
        Table table;
        for (lua_pushnil(L); lua_next(L, value);) {
            // The value is popped, but the key stays on the stack, because lua_next needs it to
            // find the next field.
            const int field = enlistAndPop();
            table.fields.emplace_back(enlist(lua_gettop(L)), field);
        }
        if (lua_getmetatable(L, value))
            table.metatable = enlistAndPop();
        return {std::move(table)};
    }

    Item packNativeFunction(int value)
    {
        // Only the pointer is stored, so the overload set must outlive the parcel.
        if (const OverloadSet* bound = toFunction(L, value))
            return {bound};
        if (auto standard = findStandard(L, value))
            return {std::move(*standard)};
        refuse("A native function that is in no library");
    }

    /// The value is on top of the stack.
    Item packFunction(int value)
    {
        Function function;
        const auto append = [](lua_State*, const void* bytes, std::size_t size, void* code) {
            static_cast<std::string*>(code)->append(static_cast<const char*>(bytes), size);
            return 0;
        };
        // The dump holds the bytecode but not the values of the upvalues, which the loop below
        // collects. lua_dump takes the function from the top of the stack, so nothing may be
        // pushed before it.
        lua_dump(L, append, &function.code);
        for (int number = 1; lua_getupvalue(L, value, number); ++number)
            function.upvalues.push_back({enlistAndPop(), lua_upvalueid(L, value, number)});
        return {std::move(function)};
    }

    static Item packUserdata(const Value& value)
    {
        if (auto node = toNamespace(value))
            return {std::move(node)};
        if (!value.userdata)
            refuse("Foreign data");
        const Userdata& userdata = *value.userdata;
        if (!value.type->crossesLanes)
            refuse(value.type->luaName);
        // The hold is asked only for objects; other kinds need just a live object. Either failure
        // gives the same message.
        if (!userdata.liveObject() || (value.type->kind == Kind::Object && userdata.hold() && userdata.hold()->lent()))
            refuse(std::string("A lent ") + value.type->luaName);
        return {Bound(userdata)};
    }

    // Must stay the first member, as the positions below are computed from it.
    lua_State* L;
    std::vector<Item>& items_;
    const int itemsOfValues_ = lua_gettop(L) + 1;
    const int valuesOfItems_ = lua_gettop(L) + 2;
    int lastEnlisted_ = nilItem;
};

/// Makes every value first and fills tables and functions then, as they may lead to each other.
class Parcel::Unpacker {
public:
    Unpacker(lua_State* L, const std::vector<Item>& items) : L(L)
    {
        lua_createtable(L, static_cast<int>(items.size()), 0);
        for (int item = nilItem + 1; item < std::ssize(items); ++item) {
            // Each make() leaves exactly one value on the stack, which the next statement stores
            // and pops.
            std::visit([this](const auto& value) { make(value); }, items[item].value);
            lua_rawseti(L, valuesOfItems_, item);
        }
        for (int item = nilItem + 1; item < std::ssize(items); ++item) {
            if (const auto* table = std::get_if<Table>(&items[item].value))
                fill(item, *table);
            else if (const auto* function = std::get_if<Function>(&items[item].value))
                fill(item, *function);
        }
    }

    void push(int item) const { lua_rawgeti(L, valuesOfItems_, item); }
    void finish() const { lua_remove(L, valuesOfItems_); }

private:
    void make(Nil) { lua_pushnil(L); }
    void make(bool value) { lua_pushboolean(L, value); }
    void make(double value) { lua_pushnumber(L, value); }
    void make(const std::string& value) { lua_pushlstring(L, value.data(), value.size()); }
    void make(void* value) { lua_pushlightuserdata(L, value); }
    void make(const Table&) { lua_newtable(L); }
    void make(const OverloadSet* function) { pushFunction(L, *function); }
    void make(const std::shared_ptr<const Namespace>& node) { pushNamespace(L, node); }
    void make(const Bound& bound) { bound.push(L); }

    void make(const Function& function)
    {
        // Mode "b" accepts bytecode only. The new function's upvalues are not set yet; fill() does
        // that once every value exists.
        if (luaL_loadbufferx(L, function.code.data(), function.code.size(), "=lane", "b") != LUA_OK)
            lua_error(L);
    }

    void make(const Standard& standard)
    {
        // With no names, the receiver's own library stays on the stack as the result.
        pushLibrary(L, standard.library);
        if (standard.names.empty())
            return;
        // A script may have given the function further names, which the receiver does not know.
        for (const std::string& name : standard.names) {
            // The raw lookup replaces the name with what the library has under it. If that is no
            // native function, it is popped and the next name is tried, with the library still
            // beneath.
            make(name);
            if (lua_istable(L, -2))
                lua_rawget(L, -2);
            if (lua_iscfunction(L, -1))
                return lua_remove(L, -2);
            lua_pop(L, 1);
        }
        throw Error("This lane has no function " + standard.names.front());
    }

    void fill(int item, const Table& table)
    {
        push(item);
        // Raw writes run no metamethods, whose tables and functions may not be filled yet.
        for (const auto& [key, field] : table.fields) {
            push(key);
            push(field);
            lua_rawset(L, -3);
        }
        // Without a metatable this pushes nil, since nothing is stored at index 0, and
        // lua_setmetatable accepts nil as none.
        push(table.metatable);
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
    }

    void fill(int item, const Function& function)
    {
        push(item);
        int number = 0;
        for (const auto& [value, variable] : function.upvalues) {
            // The first function to name a variable becomes its owner, and later ones keep that
            // entry. If items 3 and 5 share a variable that is upvalue 1 of item 3 and 2 of item
            // 5, item 3 sets its value, and item 5 then joins its upvalue 2 to upvalue 1 of item
            // 3. A later change through one is then seen by the other.
            const auto [owner, ownersNumber] = variables_.try_emplace(variable, item, ++number).first->second;
            push(owner == item ? value : owner);
            if (owner == item) {
                lua_setupvalue(L, -2, number);
            } else {
                lua_upvaluejoin(L, -2, number, -1, ownersNumber);
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }

    lua_State* L;
    const int valuesOfItems_ = lua_gettop(L) + 1;
    std::map<const void*, std::pair<int, int>> variables_; ///< The first function that has each, and as which upvalue.
};

namespace {

/// What the item keeps besides itself, in bytes.
std::size_t heldBytes(const auto& value)
{
    using Value = std::decay_t<decltype(value)>;
    // Capacity counts rather than size, because that much has been allocated.
    if constexpr (std::is_same_v<Value, std::string>)
        return value.capacity();
    else if constexpr (std::is_same_v<Value, Table>)
        return value.fields.capacity() * sizeof(value.fields[0]);
    else if constexpr (std::is_same_v<Value, Function>)
        return value.code.capacity() + value.upvalues.capacity() * sizeof(Function::Upvalue);
    else if constexpr (std::is_same_v<Value, Standard>)
        return value.names.capacity() * sizeof(std::string);
    else
        return 0;
}

} // namespace

Parcel::Parcel(lua_State* L, int first, int last)
{
    // The packer pushes its tables above the arguments, so first and last must be absolute
    // positions. With last below first the parcel is empty.
    Packer packer(L, items_);
    for (int position = first; position <= last; ++position)
        packed_.push_back(packer.enlist(position));
    packer.packEnlisted();

    const std::shared_ptr<VMLink> link = VMLink::of(L);
    const std::shared_ptr<VM> vm = link ? link->enter() : nullptr;
    // Without a budget nothing is charged, and budget_ stays null.
    if (!vm || !vm->budget())
        return;
    std::size_t bytes = sizeof(Parcel) + items_.capacity() * sizeof(Item) + packed_.capacity() * sizeof(int);
    for (const Item& item : items_)
        bytes += std::visit([](const auto& value) { return heldBytes(value); }, item.value);
    if (!vm->budget()->charge(bytes))
        throw Error("not enough memory");
    // Set only after the charge has succeeded, so that the destructor releases exactly what was
    // charged.
    budget_ = vm->budget();
    charged_ = bytes;
}

Parcel::~Parcel()
{
    // The shared pointer keeps the budget alive even if the parcel outlives the VM that packed it.
    if (budget_)
        budget_->release(charged_);
}

int Parcel::unpack(lua_State* L) const
{
    const int count = static_cast<int>(packed_.size());
    luaL_checkstack(L, count + workingSlots, nullptr);
    const Unpacker unpacker(L, items_);
    for (const int item : packed_)
        unpacker.push(item);
    // The results lie above the helper table, so removing it last leaves just them, in their
    // packed order.
    unpacker.finish();
    return count;
}

} // namespace nqlua::lanes
