#include "lua/VM.h"

#include "foundation/ScopeExit.h"
#include "lua/Error.h"
#include "lua/Globals.h"
#include "lua/LibraryIndex.h"
#include "lua/Namespace.h"
#include "lua/VMLink.h"
#include "lua/lanes/Module.h"

#include <istream>
#include <iterator>

namespace nqlua {
namespace {

/// LuaJIT sets no limit to calls that nest through C++, and would run out of the thread's stack.
constexpr int maxCallDepth = 200;

int traceback(lua_State* L)
{
    if (!lua_isstring(L, 1) && !(luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1)))
        lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    luaL_traceback(L, L, lua_tostring(L, -1), 1);
    return 1;
}

std::string popMessage(lua_State* L)
{
    const char* text = lua_tostring(L, -1);
    std::string message = text ? text : "unknown error";
    lua_pop(L, 1);
    return message;
}

} // namespace

std::shared_ptr<VM> makeVM(lua_State* adopted)
{
    std::shared_ptr<VM> vm(new VM(adopted));
    vm->link_ = VMLink::attach(vm);
    setGlobals(vm->state());
    return vm;
}

VM::VM(lua_State* adopted)
    : owned_(adopted ? nullptr : luaL_newstate(), lua_close), state_(adopted ? adopted : owned_.get())
{
    if (!state_)
        throw std::bad_alloc();
}

VM::~VM()
{
    // First of all, as finalisers may run scripts.
    owned_.reset();
}

std::shared_ptr<VM> VM::of(lua_State* L)
{
    auto vm = VMLink::of(L)->enter();
    if (!vm)
        throw Error("The VM is closing");
    return vm;
}

void VM::initLanes()
{
    if (hasLanes_)
        return;
    if (!libraries_.empty())
        throw Error("Cannot init Lanes after libraries adding!");
    luaL_openlibs(state_);
    lanes::open(state_);
    hasLanes_ = true;
}

void VM::addLibrary(std::shared_ptr<const LibraryIndex> index)
{
    for (const auto& [name, node] : index->root().children) {
        pushNamespace(state_, node);
        lua_setglobal(state_, name.c_str());
    }
    libraries_.push_back(std::move(index));
}

void VM::runChunk(std::istream& source, const std::string& chunkName)
{
    const std::string text(std::istreambuf_iterator<char>(source), {});
    if (text.starts_with(LUA_SIGNATURE[0]))
        throw Error("Attempt to load a binary chunk into Lua VM");
    reserveStack(LUA_MINSTACK);
    // Text only: compiled code could also hide behind a first line that Lua skips.
    if (luaL_loadbufferx(state_, text.data(), text.size(), chunkName.c_str(), "t") != LUA_OK)
        throw Error("Failed to load chunk: " + popMessage(state_));
    call(0, 0);
}

void VM::call(int argumentCount, int resultCount)
{
    const int handler = lua_gettop(state_) - argumentCount;
    if (callDepth_ >= maxCallDepth || !lua_checkstack(state_, 1 + std::max(resultCount, 0))) {
        lua_settop(state_, handler - 1);
        throw Error("stack overflow");
    }
    ++callDepth_;
    const NQ::ScopeExit leave([this] { --callDepth_; });

    lua_pushcfunction(state_, traceback);
    lua_insert(state_, handler);
    const int status = lua_pcall(state_, argumentCount, resultCount, handler);
    lua_remove(state_, handler);
    if (status != LUA_OK)
        throw Error(popMessage(state_));
}

void VM::reserveStack(int slots)
{
    if (!lua_checkstack(state_, slots))
        throw Error("stack overflow");
}

} // namespace nqlua
