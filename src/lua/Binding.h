#pragma once

// Turns a C++ callable into an Overload. All that is generated for one is a thunk that unpacks
// arguments which compiled code has already converted; callables of one type share it.

#include "lua/Convert.h"
#include "lua/HeldMemory.h"
#include "lua/Overload.h"

#include <span>
#include <utility>

namespace nqlua::detail {

/// What is known of an overload from its C++ types.
struct Signature {
    std::span<const Parameter> parameters;
    std::span<const TypeDescriptor* const> results;
    Thunk thunk;
    bool takesDeadSelf;
};

template <class Callable>
StoredCallable store(const Callable& callable)
{
    static_assert(std::is_trivially_copyable_v<Callable> && sizeof(Callable) <= sizeof(StoredCallable),
                  "A bound lambda may capture only a few pointers and numbers");
    StoredCallable stored{};
    new (stored.bytes) Callable(callable);
    return stored;
}

template <class Callable>
const Callable& load(const StoredCallable& stored)
{
    return *std::launder(reinterpret_cast<const Callable*>(stored.bytes));
}

/// A lambda without captures as a function pointer, so that it shares its thunk.
template <class Callable>
auto simplify(const Callable& callable)
{
    if constexpr (std::is_class_v<Callable> && requires { +callable; })
        return +callable;
    else
        return callable;
}

/// The function type of a callable; the object of a member function comes first.
template <class Callable>
struct TypeOf;

template <class R, class... A, bool nothrow>
struct TypeOf<R (*)(A...) noexcept(nothrow)> {
    using Type = R(A...);
};

template <class R, class C, class... A>
struct TypeOf<R (C::*)(A...)> {
    using Type = R(C&, A...);
};

template <class R, class C, class... A>
struct TypeOf<R (C::*)(A...) const> : TypeOf<R (C::*)(A...)> {
};

template <class FunctionType>
struct SplitSelf;

template <class R, class First, class... A>
struct SplitSelf<R(First, A...)> {
    using Rest = R(A...);
    static constexpr bool selfIsPointer = std::is_pointer_v<First>;
};

template <class Lambda>
requires std::is_class_v<Lambda>
struct TypeOf<Lambda> {
    using Type = typename SplitSelf<typename TypeOf<decltype(&Lambda::operator())>::Type>::Rest;
};

template <class... T>
constexpr std::array<const TypeDescriptor*, sizeof...(T)> typesOf{ConvertFor<T>::type...};

template <class R>
constexpr auto listedResults = typesOf<R>;
template <>
inline constexpr auto listedResults<void> = typesOf<>;
template <class... T>
inline constexpr auto listedResults<std::tuple<T...>> = typesOf<T...>;
template <class A, class B>
inline constexpr auto listedResults<std::pair<A, B>> = typesOf<A, B>;

/// Lets the copy of a value bind to a parameter that is a reference to non-const.
template <class Parameter, class T>
decltype(auto) pass(T&& argument)
{
    if constexpr (std::is_lvalue_reference_v<Parameter>)
        return static_cast<T&>(argument);
    else
        return std::forward<T>(argument);
}

/// Self is void for a function, T for a method, and T* for a method that takes null for a self that is gone.
template <class Self, class Callable, class... Arguments>
decltype(auto) invoke(const Callable& callable, [[maybe_unused]] void* self, Arguments&&... arguments)
{
    if constexpr (std::is_void_v<Self>)
        return callable(std::forward<Arguments>(arguments)...);
    else if constexpr (std::is_pointer_v<Self>)
        return callable(static_cast<Self>(self), std::forward<Arguments>(arguments)...);
    else if constexpr (std::is_member_function_pointer_v<Callable>) {
        // Through a reference: GCC's null check of `pointer->*member` fails for a member of a virtual base.
        Self& object = *static_cast<Self*>(self);
        return (object.*callable)(std::forward<Arguments>(arguments)...);
    } else
        return callable(*static_cast<Self*>(self), std::forward<Arguments>(arguments)...);
}

template <class Self, class Callable, class FunctionType, class Positions = void>
struct Binding;

template <class Self, class Callable, class R, class... A>
struct Binding<Self, Callable, R(A...)> : Binding<Self, Callable, R(A...), std::index_sequence_for<A...>> {
};

template <class Self, class Callable, class R, class... A, std::size_t... position>
struct Binding<Self, Callable, R(A...), std::index_sequence<position...>> {
    static_assert(sizeof...(A) < maxArguments);

    static int thunk([[maybe_unused]] lua_State* L, const StoredCallable& stored, const Value* values)
    {
        constexpr bool hasSelf = !std::is_void_v<Self>;
        void* self = hasSelf ? values->object : nullptr;
        const Callable& callable = load<Callable>(stored);
        if constexpr (std::is_void_v<R>) {
            detail::invoke<Self>(callable, self, pass<A>(ConvertFor<A>::fromLua(L, values[position + hasSelf]))...);
            return 0;
        } else {
            // One expression: the result may refer to an argument.
            return ConvertFor<R>::toLua(
                L, static_cast<R>(detail::invoke<Self>(
                       callable, self, pass<A>(ConvertFor<A>::fromLua(L, values[position + hasSelf]))...)));
        }
    }

    static constexpr std::array<Parameter, sizeof...(A)> parameters{parameterFor<A>...};
    static constexpr Signature signature{parameters, listedResults<std::decay_t<R>>, thunk, std::is_pointer_v<Self>};
};

/// The calling script comes first, from the call itself; the arguments that scripts pass follow it.
template <class Self, class Callable, class R, class... A>
struct Binding<Self, Callable, R(CallingScript, A...)>
    : Binding<Self, Callable, R(CallingScript, A...), std::index_sequence_for<A...>> {
};

template <class Self, class Callable, class R, class... A, std::size_t... position>
struct Binding<Self, Callable, R(CallingScript, A...), std::index_sequence<position...>> {
    static_assert(sizeof...(A) < maxArguments);

    static int thunk(lua_State* L, const StoredCallable& stored, const Value* values)
    {
        constexpr bool hasSelf = !std::is_void_v<Self>;
        void* self = hasSelf ? values->object : nullptr;
        const Callable& callable = load<Callable>(stored);
        if constexpr (std::is_void_v<R>) {
            detail::invoke<Self>(callable, self, CallingScript{L},
                                 pass<A>(ConvertFor<A>::fromLua(L, values[position + hasSelf]))...);
            return 0;
        } else {
            return ConvertFor<R>::toLua(L, static_cast<R>(detail::invoke<Self>(
                                               callable, self, CallingScript{L},
                                               pass<A>(ConvertFor<A>::fromLua(L, values[position + hasSelf]))...)));
        }
    }

    static constexpr std::array<Parameter, sizeof...(A)> parameters{parameterFor<A>...};
    static constexpr Signature signature{parameters, listedResults<std::decay_t<R>>, thunk, std::is_pointer_v<Self>};
};

} // namespace nqlua::detail
