#pragma once

// The declarations from which the compiler makes bindings. One line is one overload; a repeated
// name is the next overload; the texts behind the callable are the names of its parameters.
//
//     nqlua::Class<osg::Group, Bases<osg::Node>>(index, "osg.Group")
//         .constructor<>()
//         .method("containsNode", [](osg::Group& self, osg::Node* node) { return self.containsNode(node); }, "node")
//         .method("getChild", &osg::Group::getChild, "i")
//         .index(" i < self->getNumChildren() ", &osg::Group::getNumChildren);
//
// lua/Convert.h says how each C++ type crosses. Where the C++ signature is not the one that scripts
// know, name theirs: `.method<void(GLMode, int)>("setMode", &osg::StateSet::setMode, "mode", "val")`.
// A type is declared once in a process: hand the declaring function to LibraryIndex::include.
// The formatter would break these lines apart, so it is switched off around them.

#include "lua/Binding.h"
#include "lua/Callback.h"
#include "lua/Error.h"
#include "lua/LibraryIndex.h"
#include "lua/Members.h"

#include <initializer_list>

namespace nqlua {

/// The direct Lua bases of a class, which may be fewer and further up than its C++ ones.
template <class... T>
struct Bases {
};

enum class Visibility {
    Published,
    Hidden, ///< Scripts receive values of the type, but cannot name it.
};

struct ParameterName {
    ParameterName(const char* text, std::optional<Nil> nilRule = std::nullopt) : name(text), nil(nilRule) {}

    const char* name;
    std::optional<Nil> nil; ///< In place of what the parameter's C++ type says.
};

/// The name of a pointer parameter that the function would dereference: nil fails the precondition.
inline ParameterName notNil(const char* name)
{
    return {name, Nil::Refused};
}

/// The name of an object parameter for which nil is an argument of the wrong type.
inline ParameterName nilIsNoMatch(const char* name)
{
    return {name, Nil::NoMatch};
}

template <class... A>
struct OverloadPicker {
    template <class R, class C>
    constexpr auto operator()(R (C::*member)(A...)) const
    {
        return member;
    }
    /// Volatile only so that it is the worse match where a non-const member has the same parameters.
    template <class R, class C>
    constexpr auto operator()(R (C::*member)(A...) const) const volatile
    {
        return member;
    }
    template <class R>
    constexpr auto operator()(R (*function)(A...)) const
    {
        return function;
    }
};

/// Picks among C++ overloads by their parameters: `overload<const osg::Matrixd&>(&osg::Camera::setViewMatrix)`.
/// Where one of the overloads is a template, nothing can be deduced: bind a lambda.
template <class... A>
constexpr OverloadPicker<A...> overload;

namespace detail {

/// The part of every declaration that is compiled once. A mistake in a declaration throws std::logic_error.
class Declaration {
protected:
    /// An overload on its way into compiled code; cheap to make and to drop, as there are thousands.
    struct Sketch {
        const Signature& signature;
        StoredCallable callable;
        std::span<const ParameterName> names;
    };

    template <std::size_t count>
    struct NamedSketch {
        const Signature& signature;
        StoredCallable callable;
        std::array<ParameterName, count> names;

        operator Sketch() const { return {signature, callable, names}; }
    };

    /// Of a namespace.
    Declaration(LibraryIndex& index, const char* luaName) : index_(index), luaName_(luaName) {}

    /// Of a type, whose record is filled from the description.
    Declaration(LibraryIndex& index, TypeDescriptor& type, const TypeDescriptor& description,
                std::initializer_list<Base> bases);

    template <class Self, class FunctionType, class Callable, class... Name>
    static NamedSketch<sizeof...(Name)> bind(const Callable& callable, Name... names)
    {
        using Bound = Binding<Self, Callable, FunctionType>;
        static_assert(Bound::parameters.size() == sizeof...(Name), "Each parameter needs its name");
        return {Bound::signature, store(callable), {names...}};
    }

    template <class Given, class Callable, class... Name>
    static NamedSketch<sizeof...(Name)> bindFunction(const Callable& callable, Name... names)
    {
        if constexpr (std::is_void_v<Given>)
            return bind<void, typename TypeOf<Callable>::Type>(callable, names...);
        else
            return bind<void, Given>(callable, names...);
    }

    template <class Self, class Given, class Callable, class... Name>
    static NamedSketch<sizeof...(Name)> bindMethod(const Callable& callable, Name... names)
    {
        if constexpr (std::is_void_v<Given>) {
            using Parts = SplitSelf<typename TypeOf<Callable>::Type>;
            return bind<std::conditional_t<Parts::selfIsPointer, Self*, Self>, typename Parts::Rest>(callable,
                                                                                                     names...);
        } else {
            return bind<Self, Given>(callable, names...);
        }
    }

    void addConstructor(const Sketch& sketch);
    void addMethod(const char* name, const Sketch& sketch);
    void addFunction(const char* name, const Sketch& sketch);
    void addOperator(Operator operation, const Sketch& sketch);
    void addIndexCheck(const char* condition, decltype(IndexCheck::count) count, const StoredCallable& callable);
    void setListedResults(std::span<const TypeDescriptor* const> results);

    TypeDescriptor& type() const { return *type_; }

private:
    static Overload makeOverload(const Sketch& sketch);
    void add(OverloadSet& function, const Sketch& sketch);

    LibraryIndex& index_;
    const char* luaName_;
    TypeDescriptor* type_ = nullptr;
    Overload* last_ = nullptr;
};

template <class T>
struct NativeOf {
    using Type = T;
};

template <class T, class Tag>
struct NativeOf<Alias<T, Tag>> {
    using Type = T;
};

template <class Derived, class BaseClass>
Base baseOf()
{
    return {&typeDescriptor<BaseClass>,
            [](void* derived) -> void* { return static_cast<BaseClass*>(static_cast<Derived*>(derived)); },
            []([[maybe_unused]] void* base) -> void* {
                if constexpr (std::is_polymorphic_v<BaseClass>)
                    return dynamic_cast<Derived*>(static_cast<BaseClass*>(base));
                else
                    return nullptr;
            }};
}

template <class Payload>
TypeDescriptor describe(const char* luaName, Kind kind, Visibility visibility, bool crossesLanes)
{
    TypeDescriptor type{luaName, kind, visibility == Visibility::Published, crossesLanes, sizeof(Payload)};
    if constexpr (std::is_copy_constructible_v<Payload>)
        type.copy = [](void* to, const void* from) { new (to) Payload(*static_cast<const Payload*>(from)); };
    if constexpr (!std::is_trivially_destructible_v<Payload>)
        type.release = [](void* payload) { static_cast<Payload*>(payload)->~Payload(); };
    return type;
}

/// Costs a conversion, so that of a const and a non-const member of one name the latter is bound.
struct SecondChoice {
    SecondChoice(const char* text) : name(text) {}
    const char* name;
};

} // namespace detail

template <class T, class BaseList = Bases<>>
class Class;

/// Declares a value class or an object class, whichever its Storage says.
template <class T, class... Base>
class Class<T, Bases<Base...>> : detail::Declaration {
public:
    using Native = typename detail::NativeOf<T>::Type;

    Class(LibraryIndex& index, const char* luaName, Visibility visibility = Visibility::Published)
        : Declaration(index, typeDescriptor<T>, describe(luaName, visibility), {detail::baseOf<Native, Base>()...})
    {
    }

    /// The C++ constructor with these parameters.
    template <class... A, class... Name>
    requires(std::is_convertible_v<Name, ParameterName>&&...) Class& constructor(Name... names)
    {
        return factory(&create<A...>, names...);
    }

    /// A constructor that is a function. It may return a pointer to a class derived from T.
    template <class Callable, class... Name>
    Class& factory(Callable callable, Name... names)
    {
        using Simple = decltype(detail::simplify(callable));
        using FunctionType = typename Creating<typename detail::TypeOf<Simple>::Type>::Type;
        addConstructor(bind<void, FunctionType>(detail::simplify(callable), names...));
        return *this;
    }

    template <class LuaSignature = void, class R, class C, class... A, class... Name>
    [[gnu::noinline]] Class& method(const char* name, R (C::*member)(A...), Name... names)
    {
        addMethod(name, bindMethod<Native, LuaSignature>(member, names...));
        return *this;
    }

    template <class LuaSignature = void, class R, class C, class... A, class... Name>
    [[gnu::noinline]] Class& method(detail::SecondChoice name, R (C::*member)(A...) const, Name... names)
    {
        addMethod(name.name, bindMethod<Native, LuaSignature>(member, names...));
        return *this;
    }

    /// A function whose first parameter is self. The self of a value class is the userdata's own copy.
    /// Where self is a pointer, an object that is gone arrives as null instead of raising an error.
    template <class LuaSignature = void, class Callable, class... Name>
    requires(!std::is_member_pointer_v<Callable>)
        [[gnu::noinline]] Class& method(const char* name, Callable callable, Name... names)
    {
        addMethod(name, bindMethod<Native, LuaSignature>(detail::simplify(callable), names...));
        return *this;
    }

    /// A static function, reached through the type's name.
    template <class LuaSignature = void, class Callable, class... Name>
    [[gnu::noinline]] Class& function(const char* name, Callable callable, Name... names)
    {
        addFunction(name, bindFunction<LuaSignature>(detail::simplify(callable), names...));
        return *this;
    }

    /// An operator with this type on the left and exactly the type of the callable's second parameter on the right.
    template <class Callable>
    Class& operation(Operator which, Callable callable)
    {
        addOperator(which, bindMethod<Native, void>(detail::simplify(callable), "right"));
        return *this;
    }

    /// A precondition of the method above: the parameter that the condition names first is below `count(self)`.
    template <class Count>
    Class& index(const char* condition, Count count)
    {
        using Simple = decltype(detail::simplify(count));
        addIndexCheck(condition, &countOf<Simple>, detail::store(detail::simplify(count)));
        return *this;
    }

    /// The results that messages list for the overload above, where they differ from the real ones.
    template <class... Result>
    Class& listed()
    {
        setListedResults(detail::typesOf<Result...>);
        return *this;
    }

    /// Narrows the objects that "cast" turns from a base into this type.
    template <bool (*admits)(const Native&)>
    Class& castableIf()
    {
        type().members->admitsDowncast = [](const void* object) { return admits(*static_cast<const Native*>(object)); };
        return *this;
    }

    /// What "==" asks of two values of the type. Objects are equal when they are the same object.
    template <bool (*same)(const Native&, const Native&)>
    Class& comparedBy()
    {
        static_assert(!ObjectClass<Native>, "An object is equal only to itself");
        type().members->equals = [](const void* a, const void* b) {
            return same(*static_cast<const Native*>(a), *static_cast<const Native*>(b));
        };
        return *this;
    }

    /// Values of the type belong to the thread of their VM and are not handed to a lane.
    Class& confinedToThread()
    {
        type().crossesLanes = false;
        return *this;
    }

private:
    template <class FunctionType>
    struct Creating {
        using Type = FunctionType;
    };

    template <class Derived, class... A>
    struct Creating<Derived*(A...)> {
        using Type = Native*(A...);
    };

    static TypeDescriptor describe(const char* luaName, Visibility visibility)
    {
        if constexpr (ObjectClass<Native>) {
            constexpr bool threadSafe = requires
            {
                requires Storage<Native>::threadSafe;
            };
            return detail::describe<std::shared_ptr<Hold>>(luaName, Kind::Object, visibility, threadSafe);
        } else {
            return detail::describe<Native>(luaName, Kind::Value, visibility, std::is_copy_constructible_v<Native>);
        }
    }

    template <class... A>
    static auto create(A... arguments)
    {
        if constexpr (std::is_base_of_v<Shared, Storage<Native>>)
            return std::make_shared<Native>(std::forward<A>(arguments)...);
        else if constexpr (ObjectClass<Native>)
            return new Native(std::forward<A>(arguments)...);
        else
            return Native(std::forward<A>(arguments)...);
    }

    template <class Count>
    static std::size_t countOf(const StoredCallable& stored, void* self)
    {
        return static_cast<std::size_t>(detail::invoke<Native>(detail::load<Count>(stored), self));
    }
};

/// Declares a plain enumeration. For constants without a C++ type of their own, make one: `enum Mode : unsigned {};`.
template <class E, Kind kind = Kind::PlainEnum>
class Enum : detail::Declaration {
public:
    Enum(LibraryIndex& index, const char* luaName, Visibility visibility = Visibility::Published)
        : Declaration(index, typeDescriptor<E>, detail::describe<int>(luaName, kind, visibility, true), {})
    {
    }

    template <class Number>
    [[gnu::noinline]] Enum& value(const char* name, Number number)
    {
        type().members->enumValues.push_back({name, static_cast<int>(number)});
        return *this;
    }

    /// Publishes the values of a plain enumeration under its own name as well as in the enclosing one.
    Enum& alsoUnderOwnName()
    {
        static_assert(kind == Kind::PlainEnum, "A scoped enumeration has its values under its own name only");
        type().members->valuesAlsoUnderOwnName = true;
        return *this;
    }
};

template <class E>
using ScopedEnum = Enum<E, Kind::ScopedEnum>;

/// Declares free functions of a namespace.
class Functions : detail::Declaration {
public:
    Functions(LibraryIndex& index, const char* namespaceName) : Declaration(index, namespaceName) {}

    template <class LuaSignature = void, class Callable, class... Name>
    Functions& function(const char* name, Callable callable, Name... names)
    {
        addFunction(name, bindFunction<LuaSignature>(detail::simplify(callable), names...));
        return *this;
    }

    /// The results that messages list for the overload above, where they differ from the real ones.
    template <class... Result>
    Functions& listed()
    {
        setListedResults(detail::typesOf<Result...>);
        return *this;
    }
};

} // namespace nqlua
