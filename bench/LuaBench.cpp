#include "Repetitions.h"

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
#include <osg/NodeVisitor>

#include <filesystem>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace {

constexpr const char* getterLoop = "function loop() local node = node for _ = 1, 1000 do node:getNodeMask() end end";
constexpr const char* sumLoop = "function loop() local a, b = a, b for _ = 1, 1000 do sum = a + b end end";

/// A frame function in plain Lua: each of 300 nodes turns its 4 by 4 matrix by another one.
constexpr const char* matrixFrame = R"(
    local nodes = {}
    for i = 1, 300 do
        nodes[i] = {matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, i, 0, 0, 1}, spare = {}}
    end
    local turn = {0.99, 0.01, 0, 0, -0.01, 0.99, 0, 0, 0, 0, 1, 0, 0, 0.01, 0, 1}
    function frame()
        for _, node in ipairs(nodes) do
            local a, product = node.matrix, node.spare
            for row = 0, 3 do
                for column = 1, 4 do
                    local sum = 0
                    for k = 1, 4 do sum = sum + a[row * 4 + k] * turn[(k - 1) * 4 + column] end
                    product[row * 4 + column] = sum
                end
            end
            node.matrix, node.spare = product, a
        end
        return false
    end)";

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

void runLoop(benchmark::State& state, nqlua::VM& vm, const char* source, const char* function = "loop")
{
    std::istringstream stream(source);
    vm.runChunk(stream, "=loop");
    const auto loop = nqlua::Callback::fromGlobal(vm, function);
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

/// The frame function in a VM made as a package's is, called as the viewer calls it.
void lua_frame(benchmark::State& state)
{
    const nqi::ArchivePtr package = new nqi::DirArchive(std::filesystem::temp_directory_path());
    const nqi::NQILuaContext context(package, nullptr, -1, nullptr, nqi::BasicLuaContext::PACKAGE_SCRIPT);
    const auto vm = nqi::makeScriptVM(context, nqi::makeScriptBudget());
    runLoop(state, *vm, matrixFrame, "frame");
}

/// The same in a bare LuaJIT state, its compiler on, called through the C interface.
void lua_frame_ref(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, matrixFrame) != 0)
        state.SkipWithError(lua_tostring(L, -1));
    for (auto _ : state) {
        lua_getglobal(L, "frame");
        if (lua_pcall(L, 0, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        lua_pop(L, 1);
    }
    lua_close(L);
}

/// A node's callback whose Lua body only counts its calls.
constexpr const char* countingCallback =
    "calls = 0 node:setUpdateCallback(osg.NodeCallback(function(node, nv) calls = calls + 1 end))";
constexpr const char* countingFunction = "calls = 0 function count(node, nv) calls = calls + 1 end";

/// Whether the script's counter says that it ran once for each iteration.
bool countedAll(lua_State* L, const benchmark::State& state)
{
    lua_getglobal(L, "calls");
    const auto calls = static_cast<benchmark::IterationCount>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return calls == state.iterations();
}

/// A script's NodeCallback in a VM made as a package's, called by a traversal as the viewer's update calls it.
void lua_callback(benchmark::State& state)
{
    const nqi::ArchivePtr package = new nqi::DirArchive(std::filesystem::temp_directory_path());
    const nqi::NQILuaContext context(package, nullptr, -1, nullptr, nqi::BasicLuaContext::PACKAGE_SCRIPT);
    const auto vm = nqi::makeScriptVM(context, nqi::makeScriptBudget());
    const osg::ref_ptr<osg::Group> node = new osg::Group;
    const osg::ref_ptr<osg::NodeVisitor> visitor = new osg::NodeVisitor(osg::NodeVisitor::UPDATE_VISITOR,
                                                                        osg::NodeVisitor::TRAVERSE_ALL_CHILDREN);
    vm->setGlobal("node", node.get());
    std::istringstream script(countingCallback);
    vm->runChunk(script, "=callback");
    osg::Callback* callback = node->getUpdateCallback();
    for (auto _ : state)
        callback->run(node.get(), visitor.get());
    if (!countedAll(vm->state(), state))
        state.SkipWithError("the callback did not count every call");
}

/// What the least call of a script's callback keeps of the objects that it hands over: how many userdata name each,
/// counted as each is made and as it is collected, under a lock, since lanes share objects.
struct Counts {
    std::mutex mutex;
    std::unordered_map<const void*, int> userdata;
};

Counts& counts()
{
    static Counts all;
    return all;
}

void count(const void* object, int change)
{
    const std::lock_guard lock(counts().mutex);
    if ((counts().userdata[object] += change) == 0)
        counts().userdata.erase(object);
}

/// The finaliser of the reference's userdata: the object is counted out.
int collectByHand(lua_State* L)
{
    count(*static_cast<const void* const*>(lua_touserdata(L, 1)), -1);
    return 0;
}

/// A new full userdata that holds the object, with the finaliser of the metatable, counted in.
void pushCounted(lua_State* L, const void* object, int metatable)
{
    new (lua_newuserdata(L, sizeof(object))) const void*(object);
    lua_pushvalue(L, metatable);
    lua_setmetatable(L, -2);
    count(object, 1);
}

/// Not inlined, so that a profile counts one call by itself.
[[gnu::noinline]] bool callByHand(lua_State* L, osg::Node* node, osg::NodeVisitor* visitor, int metatable,
                                  int handler)
{
    lua_getglobal(L, "count");
    pushCounted(L, node, metatable);
    pushCounted(L, visitor, metatable);
    return lua_pcall(L, 2, 0, handler) == 0;
}

/// The least that such a call needs as the viewer makes it: the node and the visitor as two new full userdata, each
/// with a finaliser, each counted in a map under a lock as it is made and as it is collected, and one protected call
/// of the same function in a bare state, with a message handler made once.
void lua_callback_ref(benchmark::State& state)
{
    const osg::ref_ptr<osg::Group> node = new osg::Group;
    const osg::ref_ptr<osg::NodeVisitor> visitor = new osg::NodeVisitor;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, countingFunction) != 0)
        state.SkipWithError(lua_tostring(L, -1));
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
    const int handler = lua_gettop(L);
    lua_newtable(L);
    lua_pushcfunction(L, collectByHand);
    lua_setfield(L, -2, "__gc");
    const int metatable = lua_gettop(L);
    for (auto _ : state) {
        if (!callByHand(L, node.get(), visitor.get(), metatable, handler)) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    if (!countedAll(L, state))
        state.SkipWithError("the function did not count every call");
    lua_close(L);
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

BENCHMARK(lua_method)->Apply(bench::shortRepetitions);
BENCHMARK(lua_method_ref)->Apply(bench::shortRepetitions);
BENCHMARK(lua_value)->Apply(bench::shortRepetitions);
BENCHMARK(lua_value_ref)->Apply(bench::shortRepetitions);
BENCHMARK(lua_frame)->Apply(bench::shortRepetitions);
BENCHMARK(lua_frame_ref)->Apply(bench::shortRepetitions);
BENCHMARK(lua_callback)->Apply(bench::shortRepetitions);
BENCHMARK(lua_callback_ref)->Apply(bench::shortRepetitions);
BENCHMARK(lua_vm_setup)->Apply(bench::shortRepetitions);
BENCHMARK(lua_vm_setup_ref)->Apply(bench::shortRepetitions);
