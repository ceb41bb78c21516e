#include "nqi_viewer/App.h"

#include "foundation/Base64.h"
#include "lua/LibraryIndex.h"
#include "lua/VM.h"
#include "nqi_viewer/ViewerApp.h"

#include <lua.hpp>
#include <wx/log.h>

namespace {

/// decode_base64(text): the decoded bytes, zero bytes included. Text outside the alphabet raises a Lua error.
int luaDecodeBase64(lua_State* state)
{
    std::size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    std::string decoded;
    try {
        decoded = nqar::decodeBase64(std::string(text, length));
    } catch (const std::exception& error) {
        return luaL_error(state, "%s", error.what());
    }
    lua_pushlstring(state, decoded.data(), decoded.size());
    return 1;
}

} // namespace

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
        lua_pushboolean(luaState, 1);
        lua_setglobal(luaState, "NQ_CRAFTORY_ON_WINDOWS");
        lua_pushnumber(luaState, frame->GetId());
        lua_setglobal(luaState, "mainFrameId");
        lua_pushcfunction(luaState, luaDecodeBase64);
        lua_setglobal(luaState, "decode_base64");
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
