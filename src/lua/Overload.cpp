#include "lua/Overload.h"

#include "lua/Error.h"
#include "lua/Guard.h"
#include "lua/Members.h"
#include "lua/VM.h"

#include <new>
#include <span>

namespace nqlua {
namespace {

template <class Range, class Text>
std::string join(const Range& range, Text text)
{
    std::string joined;
    for (const auto& item : range)
        joined.append(joined.empty() ? "" : ", ").append(text(item));
    return joined;
}

const char* nameOf(const TypeDescriptor* type)
{
    return type->luaName;
}

int selfCount(const OverloadSet& function)
{
    return function.kind == OverloadSet::Kind::Method ? 1 : 0;
}

[[gnu::cold]] std::string formatBadOverload(lua_State* L, const OverloadSet& function)
{
    std::vector<const TypeDescriptor*> received;
    for (int position = 1 + selfCount(function); position <= lua_gettop(L); ++position)
        received.push_back(readValue(L, position).type);

    std::string text = "Invalid arguments: got " + function.luaName + "(" + join(received, nameOf) + ")\n";
    text += "  Possible overloads:\n";
    int number = 0;
    for (const Overload& overload : function.overloads) {
        text += ++number < 10 ? "     " : "    ";
        text += std::to_string(number) + ". " + function.describe(overload) + "\n";
    }
    return text;
}

/// Self, as the method's owner, with `object` null for a self that is gone. Read apart from the other arguments,
/// and from the userdata itself: its object is wanted at once, before the stores of a freshly made Value have landed.
void readSelf(lua_State* L, const OverloadSet& method, Value& self)
{
    const Userdata* userdata = Userdata::at(L, 1);
    if (!userdata) [[unlikely]] {
        self = readPlainValue(L, 1);
        luaL_error(L, "invalid self: expected %s, got %s", method.owner->luaName, self.type->luaName);
    }
    const TypeDescriptor* type = userdata->type();
    void* object = userdata->liveObject();
    if (type != method.owner && !castTo(*method.owner, *type, object))
        luaL_error(L, "invalid self: expected %s, got %s", method.owner->luaName, type->luaName);
    new (&self) Value{type, userdata, 1, 0, 0, object};
}

bool takes(const Overload& overload, std::span<Value> arguments)
{
    if (overload.parameters.size() != arguments.size())
        return false;
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (!convert(arguments[i], overload.parameters[i]))
            return false;
    return true;
}

void checkSelf(const Overload& overload, const Value* values)
{
    if (!values[0].object && !overload.takesDeadSelf)
        failDeadObject(*values[0].type);
    for (const IndexCheck& check : overload.indexChecks) {
        const int index = values[check.argument].integer;
        const std::size_t count = check.count(check.callable, values[0].object);
        if (index < 0 || static_cast<std::size_t>(index) >= count)
            throw PreconditionFailed(describeIndexFailure(check.condition, index, count));
    }
}

void checkNils(const Overload& overload, std::span<const Value> arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (overload.parameters[i].nil == Nil::Refused && !arguments[i].object)
            throw PreconditionFailed(std::string(overload.parameters[i].name) + " is nil, where an object is needed");
}

/// Runs the overload with the program's allocations bounded by the script's budget. A refusal that the library caught
/// fails the call all the same: what the script asked for was not done in full.
int callWithinBudget(lua_State* L, const Overload& overload, Value* values)
{
    const MemoryBudget::ProgramCall memory(L);
    const int results = overload.thunk(L, overload.callable, values);
    if (memory.refused()) [[unlikely]]
        throw std::bad_alloc();
    return results;
}

/// The function's upvalue holds the address of its overload set in a full userdata: LuaJIT reads a full userdata
/// back faster than a light one.
int callClosure(lua_State* L)
{
    return call(L, **static_cast<const OverloadSet* const*>(lua_touserdata(L, lua_upvalueindex(1))));
}

} // namespace

std::string OverloadSet::describe(const Overload& overload) const
{
    const auto declaration = [](const Parameter& parameter) {
        return std::string(parameter.type->luaName) + " " + parameter.name;
    };
    return luaName + "(" + join(overload.parameters, declaration) + ") -> " +
           (overload.results.empty() ? "void" : join(overload.results, nameOf));
}

int call(lua_State* L, const OverloadSet& function)
{
    failIfStopped(L);
    const int count = lua_gettop(L);
    if (count > function.maximum) {
        if (function.maximum > 0)
            return luaL_error(L, "Too many arguments to `%s'", function.luaName.c_str());
        return luaL_error(L, "error: %s", formatBadOverload(L, function).c_str());
    }

    const int first = selfCount(function);
    if (count < first)
        return luaL_error(L, "Cannot call non-static member function without `self' argument");

    // Each value is made in its place: a copy of a freshly returned one would wait for its stores to land.
    Value values[maxArguments];
    if (first > 0)
        readSelf(L, function, values[0]);
    for (int i = first; i < count; ++i)
        new (values + i) Value(readValue(L, i + 1));

    return guarded(L, [&] {
        const std::span arguments(values + first, values + count);
        for (const Overload& overload : function.overloads) {
            if (!takes(overload, arguments))
                continue;
            if (first > 0)
                checkSelf(overload, values);
            checkNils(overload, arguments);
            // What the function gives back is the program's to push; the script's own allocations stay bounded.
            const MemoryBudget::ProgramUse program;
            return callWithinBudget(L, overload, values);
        }
        throw BadOverload(formatBadOverload(L, function));
    });
}

int callOperator(lua_State* L, const Overload& overload, Value* operands)
{
    failIfStopped(L);
    const auto body = [&] {
        convert(operands[0], {operands[0].type});
        convert(operands[1], overload.parameters[0]);
        return callWithinBudget(L, overload, operands);
    };
    return guarded(L, body, "%s");
}

void pushFunction(lua_State* L, const OverloadSet& function)
{
    *static_cast<const OverloadSet**>(lua_newuserdata(L, sizeof(&function))) = &function;
    lua_pushcclosure(L, callClosure, 1);
}

const OverloadSet* toFunction(lua_State* L, int position)
{
    if (lua_tocfunction(L, position) != callClosure || !lua_getupvalue(L, position, 1))
        return nullptr;
    const auto* function = *static_cast<const OverloadSet* const*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return function;
}

} // namespace nqlua
