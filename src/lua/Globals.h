#pragma once

struct lua_State;

namespace nqlua {

/// Sets the globals of every VM: inspect, bit_or, cast, mark_weak and unmark_weak.
void setGlobals(lua_State* L);

} // namespace nqlua
