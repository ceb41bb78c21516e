#include "bindings/SceneNamespaces.h"
#include "bindings/osg/Conversions.h"
#include "lua/Callback.h"
#include "lua/LibraryIndex.h"
#include "lua/StdNamespace.h"

#include <benchmark/benchmark.h>
#include <osg/Group>

#include <sstream>

namespace {

constexpr const char* getterLoop = "function loop() local node = node for _ = 1, 1000 do node:getNodeMask() end end";
constexpr const char* sumLoop = "function loop() local a, b = a, b for _ = 1, 1000 do sum = a + b end end";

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

template <class T>
void pushByHand(lua_State* L, const T& value, const char* type)
{
    new (lua_newuserdata(L, sizeof(T))) T(value); // NOLINT(bugprone-sizeof-expression): T is the pointer kept
    luaL_setmetatable(L, type);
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
    luaL_newmetatable(L, "Group");
    lua_newtable(L);
    nqlua::setFunction(L, "getNodeMask", [](lua_State* S) {
        lua_pushnumber(S, (*static_cast<osg::Group**>(luaL_checkudata(S, 1, "Group")))->getNodeMask());
        return 1;
    });
    lua_setfield(L, -2, "__index");
    pushByHand(L, node.get(), "Group");
    lua_setglobal(L, "node");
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
    luaL_newmetatable(L, "Vec3");
    nqlua::setFunction(L, "__add", [](lua_State* S) {
        const auto operand = [S](int position) {
            return *static_cast<osg::Vec3d*>(luaL_checkudata(S, position, "Vec3"));
        };
        pushByHand(S, operand(1) + operand(2), "Vec3");
        return 1;
    });
    for (const char* name : {"a", "b"}) {
        pushByHand(L, osg::Vec3d(1, 2, 3), "Vec3");
        lua_setglobal(L, name);
    }
    runLoop(state, *vm, sumLoop);
}

void lua_vm_setup(benchmark::State& state)
{
    const auto index = readyIndex();
    for (auto _ : state)
        preparedVm(index);
}

void lua_vm_setup_ref(benchmark::State& state)
{
    for (auto _ : state) {
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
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
