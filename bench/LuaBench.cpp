#include "bindings/SceneNamespaces.h"
#include "bindings/osg/Conversions.h"
#include "lua/Callback.h"
#include "lua/LibraryIndex.h"
#include "lua/StdNamespace.h"
#include "lua/VM.h"
#include "packages/DirArchive.h"
#include "runtime/LuaContext.h"

#include <benchmark/benchmark.h>
#include <osg/Group>

#include <filesystem>
#include <sstream>

namespace {

constexpr const char* getterLoop = "function loop() local node = node for _ = 1, 1000 do node:getNodeMask() end end";
constexpr const char* sumLoop = "function loop() local a, b = a, b for _ = 1, 1000 do sum = a + b end end";

/// What a package's script does first: it names the types that it builds its scene from.
constexpr const char* firstNames =
    "local types = {osg.Group, osg.MatrixTransform, osg.Geode, osg.Geometry, osgText.Text}";
/// The same names, in a state where they are plain tables.
constexpr const char* firstNamesRef =
    "osg = {Group = {}, MatrixTransform = {}, Geode = {}, Geometry = {}} osgText = {Text = {}} " \
    "local types = {osg.Group, osg.MatrixTransform, osg.Geode, osg.Geometry, osgText.Text}";

std::shared_ptr<const nqlua::LibraryIndex> readyIndex()
{
    const auto index = std::make_shared<nqlua::LibraryIndex>();
    nqlua::registerStdNamespace(*index);
    nqlua::registerSceneNamespaces(*index);
    return index;
}

std::shared_ptr<nqlua::VM> preparedVm(std::shared_ptr<const nqlua::LibraryIndex> index = readyIndex())
{
    auto vm = nqlua::makeVM();
    vm->initLanes();
    vm->addLibrary(std::move(index));
    return vm;
}

void runLoop(benchmark::State& state, nqlua::VM& vm, const char* source)
{
    std::istringstream stream(source);
    vm.runChunk(stream, "=loop");
    const auto loop = nqlua::Callback::fromGlobal(vm, "loop");
    for (auto _ : state)
        loop->call();
}

/// A hand-written binding keeps its type's metatable at hand, as the first upvalue of its functions, and checks an
/// argument against it without a lookup by name.
template <class T>
void pushByHand(lua_State* L, const T& value, int metatable)
{
    if (metatable < 0 && metatable > LUA_REGISTRYINDEX)
        metatable += lua_gettop(L) + 1;
    new (lua_newuserdata(L, sizeof(T))) T(value); // NOLINT(bugprone-sizeof-expression): T is the pointer kept
    lua_pushvalue(L, metatable);
    lua_setmetatable(L, -2);
}

template <class T>
T& checkByHand(lua_State* L, int position)
{
    auto* data = static_cast<T*>(lua_touserdata(L, position));
    if (!data || !lua_getmetatable(L, position) || !lua_rawequal(L, -1, lua_upvalueindex(1)))
        luaL_typerror(L, position, "userdata of the benchmark");
    lua_pop(L, 1);
    return *data;
}

/// Sets the field of the table on top of the stack to the function, with the metatable under it as its upvalue.
void setMethodByHand(lua_State* L, const char* name, lua_CFunction function)
{
    lua_pushvalue(L, -2);
    lua_pushcclosure(L, function, 1);
    lua_setfield(L, -2, name);
}

void lua_method(benchmark::State& state)
{
    const auto vm = preparedVm();
    vm->setGlobal("node", new osg::Group);
    runLoop(state, *vm, getterLoop);
}

void lua_method_ref(benchmark::State& state)
{
    const osg::ref_ptr<osg::Group> node = new osg::Group;
    const auto vm = preparedVm();
    lua_State* L = vm->state();
    lua_newtable(L);
    lua_newtable(L);
    setMethodByHand(L, "getNodeMask", [](lua_State* S) {
        lua_pushnumber(S, checkByHand<osg::Group*>(S, 1)->getNodeMask());
        return 1;
    });
    lua_setfield(L, -2, "__index");
    pushByHand(L, node.get(), -1);
    lua_setglobal(L, "node");
    lua_pop(L, 1);
    runLoop(state, *vm, getterLoop);
}

void lua_value(benchmark::State& state)
{
    const auto vm = preparedVm();
    for (const char* name : {"a", "b"})
        vm->setGlobal(name, osg::Vec3d(1, 2, 3));
    runLoop(state, *vm, sumLoop);
}

void lua_value_ref(benchmark::State& state)
{
    const auto vm = preparedVm();
    lua_State* L = vm->state();
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_pushcclosure(
        L,
        [](lua_State* S) {
            pushByHand(S, checkByHand<osg::Vec3d>(S, 1) + checkByHand<osg::Vec3d>(S, 2), lua_upvalueindex(1));
            return 1;
        },
        1);
    lua_setfield(L, -2, "__add");
    for (const char* name : {"a", "b"}) {
        pushByHand(L, osg::Vec3d(1, 2, 3), -1);
        lua_setglobal(L, name);
    }
    lua_pop(L, 1);
    runLoop(state, *vm, sumLoop);
}

void lua_vm_setup(benchmark::State& state)
{
    const nqi::ArchivePtr package = new nqi::DirArchive(std::filesystem::temp_directory_path());
    const nqi::NQILuaContext context(package, nullptr, -1, nullptr, nqi::BasicLuaContext::PACKAGE_SCRIPT);
    for (auto _ : state) {
        const auto vm = nqi::makeScriptVM(context, nqi::makeScriptBudget());
        std::istringstream script(firstNames);
        vm->runChunk(script, "=main");
    }
}

void lua_vm_setup_ref(benchmark::State& state)
{
    for (auto _ : state) {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        if (luaL_dostring(L, firstNamesRef) != 0)
            state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
    }
}

} // namespace

BENCHMARK(lua_method);
BENCHMARK(lua_method_ref);
BENCHMARK(lua_value);
BENCHMARK(lua_value_ref);
BENCHMARK(lua_vm_setup);
BENCHMARK(lua_vm_setup_ref);
