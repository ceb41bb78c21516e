#pragma once

extern "C" {
struct lua_State;
}

/// Sets the globals of the application's Lua state: "NQ_CRAFTORY_ON_WINDOWS" (the platform flag, true),
/// "mainFrameId" and "decode_base64", which gives every decoded byte of a Base64 text (read up to its first zero
/// byte) and raises a Lua error for a character outside the alphabet. The state has no wx namespace.
void setApplicationGlobals(lua_State* state, int mainFrameId);
