#pragma once

#include "lua/Overload.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nqlua {

/// A direct Lua base of a type, with the C++ conversions between the two.
struct Base {
    const TypeDescriptor* type;
    void* (*upcast)(void* derived);
    void* (*downcast)(void* base); ///< Gives null where the object is not of the derived type.
};

enum class Operator { Add, Subtract, Multiply, Divide };

struct EnumValue {
    const char* name;
    int number;
};

/// What the declaration of a type lists.
struct Members {
    std::vector<Base> bases;
    std::optional<OverloadSet> constructor;
    std::map<std::string, OverloadSet, std::less<>> methods; ///< Without the inherited ones.
    std::map<std::string, OverloadSet, std::less<>> statics;
    std::array<std::vector<Overload>, 4> operators; ///< By Operator; this type is the left operand.
    std::vector<EnumValue> enumValues;
    bool valuesAlsoUnderOwnName = false; ///< Of a plain enumeration, whose values lie in the enclosing name too.
    bool (*admitsDowncast)(const void* object) = nullptr;
    bool (*equals)(const void* a, const void* b) = nullptr; ///< Of a value type; without it a value equals only itself.
};

/// The own and the inherited methods of a type, each from the nearest type that declares its name.
std::map<std::string_view, const OverloadSet*> allMethods(const TypeDescriptor& type);

/// Whether the target is the type or one of its Lua bases. If so, turns the pointer, which may be null,
/// into one to that part of the object.
inline bool castTo(const TypeDescriptor& target, const TypeDescriptor& type, void*& object);

/// The object as the target, which must have its type among its Lua bases; null where it is no such object.
void* downcast(const TypeDescriptor& target, const TypeDescriptor& type, void* object);

namespace detail {

bool castThroughBases(const TypeDescriptor& target, const TypeDescriptor& type, void*& object);

} // namespace detail

inline bool castTo(const TypeDescriptor& target, const TypeDescriptor& type, void*& object)
{
    if (&type == &target)
        return true;
    // Inline for the most common cast, that of a method's self to the class that declares the method.
    if (type.members && !type.members->bases.empty() && type.members->bases.front().type == &target) {
        object = type.members->bases.front().upcast(object);
        return true;
    }
    return detail::castThroughBases(target, type, object);
}

} // namespace nqlua
