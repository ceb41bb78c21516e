#pragma once

#include "lua/Error.h"

#include <lua.hpp>

#include <exception>
#include <new>

namespace nqlua {

/// Runs the body of a Lua C function and turns its exceptions into Lua errors. A script's error that a script of the
/// same state raised through the program is raised again as the value it was.
template <class Body>
int guarded(lua_State* L, Body body, const char* format = "error: %s")
{
    bool reraised = false;
    try {
        return body();
    } catch (const Error& error) {
        reraised = error.raised() && error.raised()->push(L);
        if (!reraised)
            lua_pushfstring(L, format, error.what());
    } catch (const std::bad_alloc&) {
        // As the script's own allocations are refused.
        lua_pushfstring(L, format, "not enough memory");
    } catch (const std::exception& exception) {
        lua_pushfstring(L, format, exception.what());
    } catch (...) {
        // LuaJIT raises its own errors by unwinding too; they are no C++ exceptions, and pass unchanged.
        if (!std::current_exception())
            throw;
        lua_pushliteral(L, "unexpected error");
    }
    if (reraised)
        return lua_error(L);
    return luaL_error(L, "%s", lua_tostring(L, -1));
}

} // namespace nqlua
