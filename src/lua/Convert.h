#pragma once

// How C++ types cross into Lua and back. A signature carries the rules:
//
//   bool, integers, float, double, std::string   plain Lua values
//   an enumeration                               a userdata of its Lua type
//   a value class, however passed                a copy; nil is no match
//   pointer or shared_ptr to an object class     the object, as the type named; nil is null
//   reference to an object class                 the object; nil fails the precondition
//   std::shared_ptr<Callback>                    a Lua function
//   results only: tuple or pair                  several results
//                 optional                       the result, or none at all
//                 vector, map with string keys   a new table, in which a tuple is a table too

#include "lua/Value.h"

#include <array>
#include <concepts>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace nqlua {

/// The storage of a class of which each userdata holds its own copy.
struct ByValue {};

/// The base of the storages of classes whose userdata point to an object. Where results may be plain
/// pointers, the storage has `static std::shared_ptr<Hold> hold(const T*)`.
struct ByPointer {};

/// The object outlives every VM.
struct Unowned : ByPointer {
    static std::shared_ptr<Hold> hold(const void*) { return nullptr; }
};

/// The object comes as a `std::shared_ptr`, and Lua is one of its owners.
struct Shared : ByPointer {};

/// The object counts its references in its base class Root, by whose address it is told from others.
template <class Root, const Counter& counter>
struct Counted : ByPointer {
    static constexpr bool threadSafe = true;
    static std::shared_ptr<Hold> hold(const Root* object) { return holdCounted(object, counter); }
    static Loan lend(const Root* object) { return {object, counter}; }
};

/// How Lua stores a class. Specialise it, before any declaration names the class, for those that are objects.
template <class T>
struct Storage : ByValue {
};

template <class T>
concept ObjectClass = std::is_base_of_v<ByPointer, Storage<std::remove_cv_t<T>>>;

/// A second Lua type over the object class T, told from the first by a tag. Also a result of that type.
template <class T, class Tag>
struct Alias {
    T* object;
};

/// The base of a conversion, which gives the Lua type that lists of overloads show (null for none).
template <const TypeDescriptor* descriptor, Nil nilRule = Nil::NoMatch>
struct ListedAs {
    static constexpr const TypeDescriptor* type = descriptor;
    static constexpr Nil nil = nilRule;
};

/// The conversion of T: `fromLua` for a parameter; for a result `toLua`, which returns how many values it pushed.
/// This one is for value classes. Specialise it for a type that stands for another (see Through).
template <class T>
struct Convert : ListedAs<&typeDescriptor<T>> {
    static_assert(std::is_class_v<T> && alignof(T) <= alignof(Userdata), "Lua cannot hold this type");

    static T fromLua(lua_State*, const Value& value) { return *static_cast<const T*>(value.object); }

    template <class Source>
    static int toLua(lua_State* L, Source&& value)
    {
        Userdata& userdata = newUserdata(L, typeDescriptor<T>);
        new (userdata.payload()) T(std::forward<Source>(value));
        userdata.markBuilt();
        return 1;
    }
};

template <class T>
using ConvertFor = Convert<std::decay_t<T>>;

/// Pushes a result and returns how many Lua values it is.
template <class T>
int toLua(lua_State* L, T&& value)
{
    return ConvertFor<T>::toLua(L, std::forward<T>(value));
}

/// The conversion of a T that scripts know as an InLua, from which it is made and which is made from it.
template <class T, class InLua>
struct Through : ListedAs<Convert<InLua>::type, Convert<InLua>::nil> {
    static T fromLua(lua_State* L, const Value& value) { return static_cast<T>(Convert<InLua>::fromLua(L, value)); }
    static int toLua(lua_State* L, const T& value) { return Convert<InLua>::toLua(L, static_cast<InLua>(value)); }
};

template <>
struct Convert<bool> : ListedAs<&builtin::boolean> {
    static bool fromLua(lua_State*, const Value& value) { return value.integer != 0; }
    static int toLua(lua_State* L, bool value)
    {
        lua_pushboolean(L, value);
        return 1;
    }
};

template <std::integral T>
struct Convert<T> : ListedAs<std::is_signed_v<T> ? &builtin::integer : &builtin::unsignedInteger> {
    using Bits = std::conditional_t<std::is_signed_v<T>, int, unsigned>;

    static T fromLua(lua_State*, const Value& value) { return static_cast<T>(static_cast<Bits>(value.integer)); }
    static int toLua(lua_State* L, T value)
    {
        lua_pushnumber(L, static_cast<lua_Number>(value));
        return 1;
    }
};

template <std::floating_point T>
struct Convert<T> : ListedAs<&builtin::number> {
    static T fromLua(lua_State*, const Value& value) { return static_cast<T>(value.number); }
    static int toLua(lua_State* L, T value)
    {
        lua_pushnumber(L, value);
        return 1;
    }
};

/// As a parameter, valid until the function returns.
template <>
struct Convert<std::string_view> : ListedAs<&builtin::string> {
    static std::string_view fromLua(lua_State* L, const Value& value)
    {
        std::size_t size = 0;
        const char* bytes = lua_tolstring(L, value.position, &size);
        return {bytes, size};
    }
    static int toLua(lua_State* L, std::string_view value)
    {
        lua_pushlstring(L, value.data(), value.size());
        return 1;
    }
};

template <>
struct Convert<std::string> : Through<std::string, std::string_view> {
};

template <>
struct Convert<const char*> : ListedAs<&builtin::string> {
    static const char* fromLua(lua_State* L, const Value& value) { return lua_tostring(L, value.position); }
    static int toLua(lua_State* L, const char* value) { return nqlua::toLua(L, std::string_view(value ? value : "")); }
};

template <class T>
requires std::is_enum_v<T>
struct Convert<T> : ListedAs<&typeDescriptor<T>> {
    static T fromLua(lua_State*, const Value& value) { return static_cast<T>(value.integer); }
    static int toLua(lua_State* L, T value)
    {
        pushEnum(L, typeDescriptor<T>, static_cast<int>(value));
        return 1;
    }
};

namespace detail {

/// Pushes nil for null.
template <class T>
int pushPointer(lua_State* L, const TypeDescriptor& type, const T* object)
{
    if (object)
        pushObject(L, type, object, Storage<T>::hold(object));
    else
        lua_pushnil(L);
    return 1;
}

} // namespace detail

template <ObjectClass T>
struct Convert<T*> : ListedAs<&typeDescriptor<std::remove_const_t<T>>, Nil::Null> {
    static T* fromLua(lua_State*, const Value& value) { return static_cast<T*>(value.object); }
    static int toLua(lua_State* L, T* object) { return detail::pushPointer(L, *Convert::type, object); }
};

template <ObjectClass T>
struct Convert<T> : ListedAs<&typeDescriptor<T>, Nil::Refused> {
    static T& fromLua(lua_State*, const Value& value) { return *static_cast<T*>(value.object); }
    static int toLua(lua_State* L, const T& object) { return detail::pushPointer(L, *Convert::type, &object); }
};

template <ObjectClass T>
struct Convert<std::shared_ptr<T>> : ListedAs<&typeDescriptor<T>, Nil::Null> {
    static std::shared_ptr<T> fromLua(lua_State*, const Value& value)
    {
        return value.object ? std::shared_ptr<T>(value.userdata->hold(), static_cast<T*>(value.object)) : nullptr;
    }
    static int toLua(lua_State* L, const std::shared_ptr<T>& object)
    {
        if (object)
            pushObject(L, typeDescriptor<T>, object.get(), holdShared(object));
        else
            lua_pushnil(L);
        return 1;
    }
};

template <class T, class Tag>
struct Convert<Alias<T, Tag>> : ListedAs<&typeDescriptor<Alias<T, Tag>>> {
    static int toLua(lua_State* L, Alias<T, Tag> alias) { return detail::pushPointer(L, *Convert::type, alias.object); }
};

template <class T>
struct Convert<std::optional<T>> : ListedAs<ConvertFor<T>::type> {
    static int toLua(lua_State* L, const std::optional<T>& value) { return value ? nqlua::toLua(L, *value) : 0; }
};

template <class... T>
struct Convert<std::tuple<T...>> : ListedAs<nullptr> {
    static int toLua(lua_State* L, const std::tuple<T...>& values)
    {
        luaL_checkstack(L, sizeof...(T) + LUA_MINSTACK, "results");
        int count = 0;
        std::apply([&](const T&... value) { ((count += nqlua::toLua(L, value)), ...); }, values);
        return count;
    }
};

template <class A, class B>
struct Convert<std::pair<A, B>> : Convert<std::tuple<A, B>> {
};

namespace detail {

/// Pushes one Lua value: a table where the element is several.
template <class T>
void pushElement(lua_State* L, const T& element)
{
    const int count = toLua(L, element);
    if (count == 1)
        return;
    lua_createtable(L, count, 0);
    lua_insert(L, -count - 1);
    for (int i = count; i > 0; --i)
        lua_rawseti(L, -i - 1, i);
}

} // namespace detail

template <class T>
struct Convert<std::vector<T>> : ListedAs<&pseudo::table> {
    static int toLua(lua_State* L, const std::vector<T>& elements)
    {
        luaL_checkstack(L, LUA_MINSTACK, "results");
        lua_createtable(L, static_cast<int>(elements.size()), 0);
        int key = 0;
        for (const T& element : elements) {
            detail::pushElement(L, element);
            lua_rawseti(L, -2, ++key);
        }
        return 1;
    }
};

template <class T>
struct Convert<std::map<std::string, T>> : ListedAs<&pseudo::table> {
    static int toLua(lua_State* L, const std::map<std::string, T>& elements)
    {
        luaL_checkstack(L, LUA_MINSTACK, "results");
        lua_createtable(L, 0, static_cast<int>(elements.size()));
        for (const auto& [key, element] : elements) {
            nqlua::toLua(L, key);
            detail::pushElement(L, element);
            lua_rawset(L, -3);
        }
        return 1;
    }
};

template <class T>
constexpr Parameter parameterFor{ConvertFor<T>::type, ConvertFor<T>::nil};

} // namespace nqlua
