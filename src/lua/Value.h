#pragma once

#include "lua/Userdata.h"

namespace nqlua {

/// One Lua value on the stack: what readValue() finds there, and what convert() makes of it for a parameter.
struct Value {
    const TypeDescriptor* type; ///< Its own for a userdata of the framework, else a pseudo-type.
    const Userdata* userdata;   ///< Null for a plain Lua value.
    int position;

    int integer;   ///< For a parameter of a boolean, integer or enumeration type.
    double number; ///< Of a Lua number.
    void* object;  ///< For a parameter of a value or object type; null for nil.
};

/// What a parameter of an object type does with nil.
enum class Nil {
    NoMatch, ///< The overload is passed over.
    Null,    ///< The function receives a null pointer.
    Refused, ///< The overload is chosen, and fails its precondition.
};

struct Parameter {
    const TypeDescriptor* type = nullptr;
    Nil nil = Nil::NoMatch;
    const char* name = "";
};

/// A value that is no userdata of the framework; a foreign userdata is an unknown__.
Value readPlainValue(lua_State* L, int position);

inline Value readValue(lua_State* L, int position)
{
    // Most arguments are the framework's userdata, which need no other question.
    if (const Userdata* userdata = Userdata::at(L, position))
        return {userdata->type(), userdata, position, 0, 0, nullptr};
    return readPlainValue(L, position);
}

/// Whether the parameter takes the value, which is then ready for `fromLua`. Throws for an object that is gone.
bool convert(Value& value, const Parameter& parameter);

[[noreturn]] void failDeadObject(const TypeDescriptor& type);

} // namespace nqlua
