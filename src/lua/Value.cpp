/*
 * Describes plain Lua values by pseudo-types and fits values to the parameters of bound functions.
 * convert() picks a rule by the parameter's kind and fills in the value's integer or object in
 * place. A mismatch gives false, while an object that fits but is gone throws.
 */
#include "lua/Value.h"

#include "lua/Error.h"
#include "lua/Members.h"

#include <cstdint>
#include <limits>

namespace nqlua {
namespace {

/// Toward zero; the lowest int for what lies outside the range, NaN included.
int truncateToInt(double number)
{
    // The bound is one above the highest int, hence "<" there and ">=" below. NaN fails both
    // comparisons. The test comes before the cast, which is undefined for a number out of range.
    constexpr double limit = 0x1p31;
    return number >= -limit && number < limit ? static_cast<int>(number) : std::numeric_limits<int>::min();
}

/// Toward zero and modulo 2^32; 0 for what lies outside 64 bits, NaN included.
int lowBits(double number)
{
    // Going through 64 bits keeps the low 32: 4294967295 becomes -1, and 4294967297 becomes 1.
    constexpr double limit = 0x1p63;
    return number >= -limit && number < limit ? static_cast<int>(static_cast<std::int64_t>(number)) : 0;
}

const TypeDescriptor& pseudoType(int luaType)
{
    switch (luaType) {
    case LUA_TNONE:
    case LUA_TNIL:
        return pseudo::nil;
    case LUA_TSTRING:
        return pseudo::string;
    case LUA_TTABLE:
        return pseudo::table;
    case LUA_TFUNCTION:
        return pseudo::function;
    case LUA_TLIGHTUSERDATA:
        return pseudo::lightUserdata;
    case LUA_TTHREAD:
        return pseudo::thread;
    default:
        return pseudo::unknown;
    }
}

bool convertPlainEnum(Value& value)
{
    if (value.type->kind != Kind::PlainEnum)
        return false;
    value.integer = value.userdata->enumNumber();
    return true;
}

bool convertInteger(Value& value, int (*truncate)(double))
{
    if (value.type != &pseudo::number)
        return convertPlainEnum(value);
    value.integer = truncate(value.number);
    return true;
}

bool convertEnum(Value& value, const TypeDescriptor& type)
{
    // An enumeration takes its own type; a plain one also takes a number, a scoped one does not.
    if (value.type == &type) {
        value.integer = value.userdata->enumNumber();
        return true;
    }
    if (value.type != &pseudo::number || type.kind != Kind::PlainEnum)
        return false;
    value.integer = truncateToInt(value.number);
    // Refuses what truncation changed: 2.5 became 2, and 3e9 became the lowest int, so neither
    // equals the number. NaN equals nothing.
    return value.integer == value.number;
}

bool convertInstance(Value& value, const Parameter& parameter)
{
    if (!value.userdata) {
        value.object = nullptr;
        // Only nil passes without a userdata. Nil::Refused matches here just as Nil::Null does,
        // with a null object.
        return value.type == &pseudo::nil && parameter.nil != Nil::NoMatch;
    }
    value.object = value.userdata->liveObject();
    // The type is settled before the object's life: a dead object of an unrelated type is a mere
    // mismatch, and only one of a fitting type throws.
    if (value.type != parameter.type && !castTo(*parameter.type, *value.type, value.object))
        return false;
    if (!value.object)
        failDeadObject(*value.type);
    return true;
}

} // namespace

Value readPlainValue(lua_State* L, int position)
{
    Value value{&pseudo::unknown, nullptr, position, 0, 0, nullptr};
    switch (const int luaType = lua_type(L, position)) {
    case LUA_TUSERDATA:
        break;
    case LUA_TNUMBER:
        value.type = &pseudo::number;
        value.number = lua_tonumber(L, position);
        break;
    case LUA_TBOOLEAN:
        value.type = &pseudo::boolean;
        value.integer = lua_toboolean(L, position);
        break;
    default:
        value.type = &pseudoType(luaType);
    }
    return value;
}

bool convert(Value& value, const Parameter& parameter)
{
    switch (parameter.type->kind) {
    case Kind::Boolean:
        // For a Lua boolean, readPlainValue() has already set the integer to 0 or 1.
        return value.type == &pseudo::boolean || convertPlainEnum(value);
    case Kind::Int:
        return convertInteger(value, truncateToInt);
    case Kind::Unsigned:
        return convertInteger(value, lowBits);
    case Kind::Double:
        return value.type == &pseudo::number;
    case Kind::String:
        return value.type == &pseudo::string;
    case Kind::Function:
        return value.type == &pseudo::function;
    case Kind::PlainEnum:
    case Kind::ScopedEnum:
        return convertEnum(value, *parameter.type);
    case Kind::Value:
    case Kind::Object:
        return convertInstance(value, parameter);
    case Kind::Undeclared:
    case Kind::Pseudo:
        break;
    }
    return false;
}

void failDeadObject(const TypeDescriptor& type)
{
    throw Error(std::string("this ") + type.luaName + " no longer exists");
}

} // namespace nqlua
