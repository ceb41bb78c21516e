#pragma once

#include "lua/Hold.h"
#include "lua/TypeDescriptor.h"

#include <lua.hpp>

#include <atomic>
#include <cstdint>
#include <utility>

namespace nqlua {

namespace detail {

/// The types whose userdata VMs have made, by their numbers.
inline constexpr std::uint32_t typeCapacity = 1 << 14;
/// Each is set (by std::atomic_ref, before the number is handed out) once, and only read after that.
inline const TypeDescriptor* numberedTypes[typeCapacity];

} // namespace detail

/// The head of every userdata of the framework. The payload follows it: the value itself, the number of an
/// enumeration as an int, or the `std::shared_ptr<Hold>` of an object followed by the object's address.
struct Userdata {
    /// The high half of every tag.
    static constexpr std::uint64_t ownTag = std::uint64_t(0x6e716c75) << 32;
    /// Set in the tag from when the payload is built until it is released.
    static constexpr std::uint64_t builtBit = std::uint64_t(1) << 31;

    /// Tells the framework's userdata from those of other libraries, which never begin with `ownTag` (no address
    /// does), and carries the number of the type and whether the payload is built in its low half. One word for all
    /// that keeps every userdata small, and so the collector's work.
    std::uint64_t tag;

    /// Null for any other Lua value.
    static Userdata* at(lua_State* L, int position)
    {
        auto* userdata = static_cast<Userdata*>(lua_touserdata(L, position));
        const bool isOurs = userdata && lua_objlen(L, position) >= sizeof(Userdata) &&
                            (userdata->tag & ~std::uint64_t(0xffffffff)) == ownTag && userdata->type();
        return isOurs ? userdata : nullptr;
    }

    const TypeDescriptor* type() const { return detail::numberedTypes[tag & (detail::typeCapacity - 1)]; }

    void* payload() { return this + 1; }
    const void* payload() const { return this + 1; }
    int enumNumber() const { return *static_cast<const int*>(payload()); }

    /// Empty for an object that somebody else keeps alive for longer than any VM.
    const std::shared_ptr<Hold>& hold() const { return *static_cast<const std::shared_ptr<Hold>*>(payload()); }

    /// Where an object's address follows its hold.
    static constexpr std::size_t objectSlot = sizeof(std::shared_ptr<Hold>);

    /// As the type's own C++ class: the payload, or the object that it points to. Null before the payload is built
    /// and after it is released.
    void* object() const
    {
        if (!(tag & builtBit))
            return nullptr;
        auto* own = const_cast<char*>(static_cast<const char*>(payload()));
        return type()->kind == Kind::Object ? *reinterpret_cast<void**>(own + objectSlot) : own;
    }

    /// Null where the object is gone.
    void* liveObject() const
    {
        void* own = object();
        return own && (type()->kind != Kind::Object || !hold() || hold()->alive()) ? own : nullptr;
    }

    /// Once the payload is built.
    void markBuilt() { tag |= builtBit; }

    /// Whether the payload was built, which the caller then releases.
    bool takeBuilt() { return std::exchange(tag, tag & ~builtBit) & builtBit; }
};

/// The head of a new userdata of the type, its payload not built.
Userdata userdataHead(const TypeDescriptor& type);

/// Pushes a userdata of the type, with room for an object's address after its payload. The caller builds its payload
/// and then marks it built.
Userdata& newUserdata(lua_State* L, const TypeDescriptor& type);

void pushObject(lua_State* L, const TypeDescriptor& type, const void* object, std::shared_ptr<Hold> hold);
void pushEnum(lua_State* L, const TypeDescriptor& type, int number);

/// Pushes a copy of a value that is known by its descriptor only.
void pushCopy(lua_State* L, const TypeDescriptor& type, const void* value);

/// Pushes a new metatable with what all userdata of the framework share: collection and arithmetic.
void pushNewMetatable(lua_State* L, const TypeDescriptor& type);

/// Makes the table on top of the stack the metatable of the type's userdata in this VM.
void keepMetatable(lua_State* L, const TypeDescriptor& type);

/// Sets a field of the table on top of the stack.
void setFunction(lua_State* L, const char* name, lua_CFunction function);

} // namespace nqlua
