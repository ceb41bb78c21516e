/*
 * Prepares Lua VMs for package scripts. makeScriptVM makes a VM on the given budget, initialises
 * its lanes and hands it to a context's setup. The basic context opens the standard libraries that
 * its flags name and adds the "std" index; the NQI context runs that step first, then adds the
 * "nqi" index and sets the package's globals. The indexes are built once, on first need, and are
 * const from then on, so contexts and their clones share them.
 */
#include "runtime/LuaContext.h"

#include "bindings/SceneNamespaces.h"
#include "foundation/Logger.h"
#include "lua/LibraryIndex.h"
#include "lua/MemoryGuard.h"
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

// The opener is called through the VM, as Lua 5.1 asks of its luaopen functions, with the
// library's name as its one argument.
void openLibrary(nqlua::VM& vm, const char* name, lua_CFunction open)
{
    lua_pushcfunction(vm.state(), open);
    lua_pushstring(vm.state(), name);
    vm.call(1, 0);
}

/// The index of "std", with or without the scene-graph namespaces: built by the first context that needs it, and
/// shared by every later one and by their VMs on any thread.
std::shared_ptr<const nqlua::LibraryIndex> namespaceIndex(bool sceneGraph)
{
    const auto build = [](bool withScene) {
        auto index = std::make_shared<nqlua::LibraryIndex>();
        nqlua::registerStdNamespace(*index);
        if (withScene)
            nqlua::registerSceneNamespaces(*index);
        return std::shared_ptr<const nqlua::LibraryIndex>(std::move(index));
    };
    if (sceneGraph) {
        // Each static sits in its own branch, so an index is built only when a context first asks
        // for that kind; other threads that come meanwhile wait for it.
        static const auto withScene = build(true);
        return withScene;
    }
    static const auto withoutScene = build(false);
    return withoutScene;
}

std::shared_ptr<const nqlua::LibraryIndex> nqiNamespaceIndex()
{
    static const auto index = [] {
        auto built = std::make_shared<nqlua::LibraryIndex>();
        registerNqiNamespace(*built);
        return std::shared_ptr<const nqlua::LibraryIndex>(std::move(built));
    }();
    return index;
}

} // namespace

BasicLuaContext::BasicLuaContext(int flags) : index_(namespaceIndex(flags & SCENE_GRAPH)), flags_(flags)
{
}

std::unique_ptr<LuaContext> BasicLuaContext::clone() const
{
    return std::make_unique<BasicLuaContext>(*this);
}

void BasicLuaContext::setup(nqlua::VM& vm) const
{
    // With both base flags set this is 0x1 | 0x2 = 3: the library is opened, but the comparison
    // with BASE_RESTRICTED below fails and nothing is removed, so the whole library wins.
    const int base = flags_ & (BASE_RESTRICTED | BASE_WHOLE);
    if (base != 0) {
        openLibrary(vm, "", luaopen_base);
        // Only a VM with a budget gets these guards, and only once the base library is open, since
        // opening it sets its functions anew.
        if (vm.budget()) {
            nqlua::guardFinalisers(vm.state());
            nqlua::loadTextOnly(vm.state());
            nqlua::guardBaseFunctions(vm.state());
        }
    }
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
      nqiIndex_(nqiNamespaceIndex()),
      archive_(std::move(archive)),
      viewer_(viewer),
      cameraIndex_(cameraIndex),
      platform_(platform)
{
}

// The basic context's clone would copy only the basic part and lose the archive, the viewer and
// the platform.
std::unique_ptr<LuaContext> NQILuaContext::clone() const
{
    return std::make_unique<NQILuaContext>(*this);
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
    // A bare pointer is enough, as the userdata takes a counted reference of its own.
    vm.setGlobal("archive", archive_.get());
}

std::shared_ptr<nqlua::MemoryBudget> makeScriptBudget()
{
    // The budget, and the guard of the memory that the scripts make the program take besides, live together.
    struct Guarded {
        nqlua::MemoryBudget budget{NQ_SCRIPT_MEMORY};
        // Declared after the budget it refers to, and so destroyed before it.
        nqlua::MemoryGuard guard{budget};
    };
    const auto guarded = std::make_shared<Guarded>();
    // The pointer leads to the budget but owns the whole of Guarded, so the guard lives until the
    // last holder of the budget lets go.
    return std::shared_ptr<nqlua::MemoryBudget>(guarded, &guarded->budget);
}

std::shared_ptr<nqlua::VM> makeScriptVM(const LuaContext& context, std::shared_ptr<nqlua::MemoryBudget> budget)
{
    auto vm = nqlua::makeVM(std::move(budget));
    vm->initLanes();
    context.setup(*vm);
    return vm;
}

} // namespace nqi
