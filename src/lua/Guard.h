#pragma once

#include <lua.hpp>

#include <exception>

namespace nqlua {

/// Runs the body of a Lua C function and turns its exceptions into Lua errors.
template <class Body>
int guarded(lua_State* L, Body body, const char* format = "error: %s")
{
    try {
        return body();
    } catch (const std::exception& exception) {
        lua_pushfstring(L, format, exception.what());
    } catch (...) {
        // LuaJIT raises its own errors by unwinding too; they are no C++ exceptions, and pass unchanged.
        if (!std::current_exception())
            throw;
        lua_pushliteral(L, "unexpected error");
    }
    return luaL_error(L, "%s", lua_tostring(L, -1));
}

} // namespace nqlua
