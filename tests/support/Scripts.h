#pragma once

#include "lua/VM.h"
#include "runtime/LuaContext.h"

#include <lua.hpp>
#include <sstream>
#include <string>

namespace test {

/// A VM set up for package scripts as the handler groups have it: Lanes first, then the context.
inline std::shared_ptr<nqlua::VM> packageVM(const nqi::LuaContext& context)
{
    auto vm = nqlua::makeVM();
    vm->initLanes();
    context.setup(*vm);
    return vm;
}

inline void run(nqlua::VM& vm, const std::string& source)
{
    std::istringstream stream(source);
    vm.runChunk(stream, "=test");
}

/// What tostring makes of the expression's value; the expression is evaluated as a chunk of its own.
inline std::string evaluate(nqlua::VM& vm, const std::string& expression)
{
    run(vm, "result = tostring(" + expression + ")");
    lua_getglobal(vm.state(), "result");
    std::string result = lua_tostring(vm.state(), -1);
    lua_pop(vm.state(), 1);
    return result;
}

} // namespace test
