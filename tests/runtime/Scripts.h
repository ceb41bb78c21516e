#pragma once

#include "lua/VM.h"
#include "runtime/LuaContext.h"

#include <sstream>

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

} // namespace test
