#pragma once

#include "lua/Value.h"

#include <cstddef>
#include <string>
#include <vector>

namespace nqlua {

/// The most arguments that a bound function can take, self included.
constexpr int maxArguments = 20;

/// A copy of a member pointer, a function pointer or a lambda with a few plain captures.
struct StoredCallable {
    alignas(void*) std::byte bytes[6 * sizeof(void*)];
};

/// Calls the stored callable with converted arguments, pushes its results and returns how many they are.
using Thunk = int (*)(lua_State* L, const StoredCallable& callable, const Value* arguments);

/// The precondition that an integer argument lies below a count that self gives.
struct IndexCheck {
    const char* condition;
    std::size_t argument; ///< Self is 0.
    std::size_t (*count)(const StoredCallable& callable, void* self);
    StoredCallable callable;
};

struct Overload {
    std::vector<Parameter> parameters;          ///< Without self.
    std::vector<const TypeDescriptor*> results; ///< As messages list them.
    std::vector<IndexCheck> indexChecks;
    bool takesDeadSelf = false;
    Thunk thunk = nullptr;
    StoredCallable callable{};
};

/// One function that scripts can call.
struct OverloadSet {
    enum class Kind { Method, Function, Constructor };

    std::string luaName;         ///< "osg.Node:hide", "osg.Matrix.rotate" or "osg.Group".
    const TypeDescriptor* owner; ///< Null for a free function.
    Kind kind;
    std::vector<Overload> overloads{}; ///< In the order in which they are tried.
    int maximum = 0;                   ///< Of the arguments, self included.

    /// The overload as messages list it: "osg.Group:getChild(unsigned i) -> osg.Node".
    std::string describe(const Overload& overload) const;
};

/// Runs the first overload that takes the values on the stack. Every failure is a Lua error.
int call(lua_State* L, const OverloadSet& function);

/// Runs an operator on two operands of exactly its types. Every failure is a Lua error.
int callOperator(lua_State* L, const Overload& overload, Value* operands);

void pushFunction(lua_State* L, const OverloadSet& function);

/// Null for a value that pushFunction() has not made.
const OverloadSet* toFunction(lua_State* L, int position);

} // namespace nqlua
