#pragma once

struct lua_State;

namespace nqlua::lanes {

/// The libraries that every lane has, by their names in `package.loaded`.
inline constexpr const char* standardLibraries[] = {"_G",    "bit",  "coroutine", "debug",   "io",     "jit",
                                                    "lanes", "math", "os",        "package", "string", "table"};

/// Sets the global "lanes" in a state whose standard libraries are open. Closing the state ends the lanes that it
/// starts.
void open(lua_State* L);

} // namespace nqlua::lanes
