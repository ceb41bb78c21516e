#include "runtime/LuaContext.h"

#include "bindings/SceneNamespaces.h"
#include "foundation/Logger.h"
#include "lua/LibraryIndex.h"
#include "lua/StdNamespace.h"
#include "lua/VM.h"
#include "runtime/CameraCapture.h"
#include "runtime/NqiConversions.h"
#include "runtime/NqiNamespace.h"
#include "runtime/OsgReader.h"
#include "runtime/Sys.h"
#include "runtime/Viewer.h"

namespace nqi {
namespace {

// The contexts have their channels, though nothing of theirs is worth a record yet.
[[maybe_unused]] const auto& basicLogger = NQ::Logger::Registry::category("nq_nqi.nqi_core.luacontext");
[[maybe_unused]] const auto& nqiLogger = NQ::Logger::Registry::category("nq_nqi.nqi_core.NQILuaContext");

void openLibrary(nqlua::VM& vm, const char* name, lua_CFunction open)
{
    lua_pushcfunction(vm.state(), open);
    lua_pushstring(vm.state(), name);
    vm.call(1, 0);
}

} // namespace

BasicLuaContext::BasicLuaContext(int flags) : index_(std::make_shared<nqlua::LibraryIndex>()), flags_(flags)
{
    nqlua::registerStdNamespace(*index_);
    if (flags & SCENE_GRAPH)
        nqlua::registerSceneNamespaces(*index_);
}

std::unique_ptr<LuaContext> BasicLuaContext::clone() const
{
    return std::make_unique<BasicLuaContext>(*this);
}

void BasicLuaContext::setup(nqlua::VM& vm) const
{
    const int base = flags_ & (BASE_RESTRICTED | BASE_WHOLE);
    if (base != 0)
        openLibrary(vm, "", luaopen_base);
    if (base == BASE_RESTRICTED) {
        for (const char* name : {"dofile", "getfenv", "setfenv", "loadfile"}) {
            lua_pushnil(vm.state());
            lua_setglobal(vm.state(), name);
        }
    }
    if (flags_ & MATH)
        openLibrary(vm, LUA_MATHLIBNAME, luaopen_math);
    if (flags_ & STRING)
        openLibrary(vm, LUA_STRLIBNAME, luaopen_string);
    if (flags_ & TABLE)
        openLibrary(vm, LUA_TABLIBNAME, luaopen_table);
    vm.addLibrary(index_);
}

NQILuaContext::NQILuaContext(ArchivePtr archive, Viewer* viewer, int cameraIndex, LuaInterfaces::Platform* platform,
                             int flags)
    : BasicLuaContext(flags),
      nqiIndex_(std::make_shared<nqlua::LibraryIndex>()),
      archive_(std::move(archive)),
      viewer_(viewer),
      cameraIndex_(cameraIndex),
      platform_(platform)
{
    registerNqiNamespace(*nqiIndex_);
}

std::unique_ptr<LuaContext> NQILuaContext::clone() const
{
    return std::make_unique<NQILuaContext>(archive_, viewer_, cameraIndex_, platform_, flags());
}

void NQILuaContext::setup(nqlua::VM& vm) const
{
    BasicLuaContext::setup(vm);
    vm.addLibrary(nqiIndex_);
    vm.setGlobal("sys", LuaInterfaces::Sys(archive_, nqlua::VM::of(vm.state())));
    vm.setGlobal("platform", platform_ ? platform_ : &LuaInterfaces::Platform::getDefault());
    vm.setGlobal("osgReader", LuaInterfaces::OsgReader(archive_));
    vm.setGlobal("cam", LuaInterfaces::CameraCapture(cameraIndex_));
    vm.setGlobal("viewer", viewer_ ? viewer_->getViewer() : nullptr);
    vm.setGlobal("archive", archive_.get());
}

} // namespace nqi
