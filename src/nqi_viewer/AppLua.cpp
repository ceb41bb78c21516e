#include "nqi_viewer/App.h"
#include "nqi_viewer/ApplicationLua.h"

#include "foundation/Base64.h"
#include "lua/LibraryIndex.h"
#include "lua/VM.h"
#include "nqi_viewer/ViewerApp.h"

#include <lua.hpp>
#include <wx/log.h>

namespace {

/// decode_base64(text): the decoded bytes, zero bytes included, of the text up to its first zero byte. Text outside
/// the alphabet raises a Lua error.
int luaDecodeBase64(lua_State* state)
{
    const char* text = luaL_checkstring(state, 1);
    bool decodes = true;
    std::string decoded;
    try {
        decoded = nqar::decodeBase64(text);
    } catch (const std::invalid_argument& error) {
        decodes = false;
        decoded = error.what();
    }
    // Raised outside the handler: a Lua error unwinds through this frame.
    if (!decodes)
        return luaL_error(state, "%s", decoded.c_str());
    lua_pushlstring(state, decoded.data(), decoded.size());
    return 1;
}

} // namespace

void setApplicationGlobals(lua_State* state, int mainFrameId)
{
    lua_pushboolean(state, 1);
    lua_setglobal(state, "NQ_CRAFTORY_ON_WINDOWS");
    lua_pushnumber(state, mainFrameId);
    lua_setglobal(state, "mainFrameId");
    lua_pushcfunction(state, luaDecodeBase64);
    lua_setglobal(state, "decode_base64");
}

bool App::InitLua()
{
    libraryIndex = std::make_shared<nqlua::LibraryIndex>();
    luaState = luaL_newstate();
    if (!luaState)
        return false;
    luaL_openlibs(luaState);
    luaVM = nqlua::makeVM(luaState);
    luaVM->addLibrary(libraryIndex);

    try {
        setApplicationGlobals(luaState, frame->GetId());
        viewerApp->setLuaVM(luaVM);
    } catch (const std::exception& error) {
        wxLogError("Caught nqlua::VM exception: %s", error.what());
        return false;
    }
    return true;
}

void App::CloseLua()
{
    if (luaState) {
        lua_close(luaState);
        luaState = nullptr;
    }
}
