#pragma once

#include <cstddef>
#include <cstdint>

namespace nqlua {

struct Members;

enum class Kind {
    Undeclared, ///< A C++ type that a signature names and no declaration has described.
    Pseudo,     ///< What a plain Lua value is called in messages: "luanumber__".
    Boolean,
    Int,
    Unsigned,
    Double,
    String,
    Function,
    PlainEnum,  ///< Its values lie in the enclosing name and mix with numbers.
    ScopedEnum, ///< Its values lie under its own name and mix with nothing.
    Value,      ///< A userdata holds its own copy.
    Object,     ///< A userdata points to an object that others may share.
};

/// The one record of a Lua type. Its address is the type's identity. Filled once by the type's
/// declaration, before any VM sees it, and then read from any thread until the process ends.
struct TypeDescriptor {
    const char* luaName = "undeclared__";
    Kind kind = Kind::Undeclared;
    bool published = false;    ///< Scripts can name the type.
    bool crossesLanes = false; ///< A value of the type may be handed to another thread's VM.
    std::size_t payloadSize = 0;
    void (*copy)(void* to, const void* from) = nullptr; ///< Copy-constructs a payload.
    void (*release)(void* payload) = nullptr;           ///< Destroys a payload; null where there is nothing to do.
    Members* members = nullptr;                         ///< Null for the built-in types.
    /// The number of the type in the tags of its userdata (and the key of its metatable in every VM's registry); 0
    /// until a VM first makes one. Read and set through std::atomic_ref, from any thread.
    mutable std::uint32_t number = 0;

    bool isEnum() const { return kind == Kind::PlainEnum || kind == Kind::ScopedEnum; }
};

/// The record of the Lua type that stands for T.
template <class T>
inline constinit TypeDescriptor typeDescriptor;

/// The types of parameters and results that are plain Lua values.
namespace builtin {
inline constexpr TypeDescriptor boolean{"bool", Kind::Boolean};
inline constexpr TypeDescriptor integer{"int", Kind::Int};
inline constexpr TypeDescriptor unsignedInteger{"unsigned", Kind::Unsigned};
inline constexpr TypeDescriptor number{"double", Kind::Double};
inline constexpr TypeDescriptor string{"std.string", Kind::String};
} // namespace builtin

/// The types of arguments that are plain Lua values.
namespace pseudo {
inline constexpr TypeDescriptor nil{"luanil__", Kind::Pseudo};
inline constexpr TypeDescriptor boolean{"luaboolean__", Kind::Pseudo};
inline constexpr TypeDescriptor number{"luanumber__", Kind::Pseudo};
inline constexpr TypeDescriptor string{"luastring__", Kind::Pseudo};
inline constexpr TypeDescriptor table{"luatable__", Kind::Pseudo};
inline constexpr TypeDescriptor function{"luafunction__", Kind::Function};
inline constexpr TypeDescriptor lightUserdata{"lualightuserdata__", Kind::Pseudo};
inline constexpr TypeDescriptor thread{"luathread__", Kind::Pseudo};
inline constexpr TypeDescriptor unknown{"unknown__", Kind::Pseudo};
} // namespace pseudo

} // namespace nqlua
