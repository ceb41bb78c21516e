/*
 * Checks calls between C++ and Lua in both directions, and how a VM is set up and ends. A script
 * hands a function to toy.keep, which stores it in the one shared kept, so each new callback
 * replaces the last; the tests then call kept directly, or a script does so through toy.fire. Many
 * tests finish with what a call must leave behind: a Lua stack at its old height, no living
 * objects, or a callback that is invalid once its VM is gone.
 */
#include "Toys.h"

#include <sstream>
#include <stdexcept>
#include <thread>

using namespace testing;
using nqlua::Callback;
using nqlua::Error;
using toy::kept;

using Callbacks = toy::Test;
using Vm = toy::Test;

TEST_F(Callbacks, ConvertResultsAndRestoreTheStackOnEveryExit)
{
    run("toy.keep(function(mode, text) if text then return mode, text, 'surplus' end error('boom') end)");
    // The function returns three values; the two that the tuple asks for are taken and 'surplus'
    // is dropped.
    EXPECT_EQ((kept->callFor<std::tuple<int, std::string>>(toy::FAST, "a")), std::tuple(4, "a"));
    // Results are not converted by truth: the number 1 is refused where a bool is asked for.
    EXPECT_THAT(
        [] { kept->callFor<bool>(1, "a"); },
        ThrowsMessage<Error>(StrEq("Function returned a value of unexpected type: its result 1 is number, not bool")));
    EXPECT_THAT([] { kept->call(); }, ThrowsMessage<Error>(StartsWith("test:1: boom\nstack traceback:")));
    EXPECT_EQ(lua_gettop(vm->state()), 0);
}

// At each level the script keeps a new callback and fires it, so the error crosses from script to
// program and back every time. The table is compared by identity, so it must arrive as itself and
// not as text. The value false shows that an error is not recognised by its value being true.
// "placed" gets its position because a nil level counts as 1, and level 0 adds none.
TEST_F(Callbacks, RaiseTheValueThatTheScriptRaisedIntoTheScriptThatCalledTheProgram)
{
    // Each value, raised through the program once and 80 times nested, reaches the pcall as a script's own would.
    run(R"(
        local function through(levels, value, level)
            if levels == 0 then error(value, level) end
            toy.keep(function() through(levels - 1, value, level) end)
            toy.fire()
        end
        local tableValue = {code = 7}
        local cases = {
            {tableValue, nil, function(e) return e == tableValue end},
            {"placed", nil, function(e) return e == "test:3: placed" end},
            {"as it is", 0, function(e) return e == "as it is" end},
            {42, 0, function(e) return e == 42 end},
            {false, 0, function(e) return e == false end},
        }
        results = {}
        for _, case in ipairs(cases) do
            for _, levels in ipairs({1, 80}) do
                local ok, raised = pcall(through, levels, case[1], case[2])
                results[#results + 1] = tostring(not ok and case[3](raised))
            end
        end
        results = table.concat(results, ","))");
    // Five values at two depths make ten results.
    EXPECT_EQ(evaluate("results"), "true,true,true,true,true,true,true,true,true,true");
}

TEST_F(Callbacks, MayReplaceThemselvesOrEndTheirVmWhileTheyRun)
{
    // The running function lets go of its own callback and then collects garbage; it must stay
    // alive until it has set ran.
    run("toy.keep(function() toy.keep(print) collectgarbage() ran = true end) toy.fire()");
    EXPECT_EQ(evaluate("ran"), "true");

    // A function registered with Lua cannot capture, so it reaches the fixture's pointer through a
    // static.
    static std::shared_ptr<nqlua::VM>* owner;
    owner = &vm;
    lua_register(vm->state(), "endVm", [](lua_State*) {
        owner->reset();
        return 0;
    });
    // The script still creates a userdata after its VM's owner has let go, so the state must last
    // until this call returns. Only then is the callback invalid.
    run("toy.keep(function() endVm() return toy.Point(3):x() end)");
    EXPECT_EQ(kept->callFor<double>(), 3);
    EXPECT_FALSE(kept->isValid());
    EXPECT_FALSE(kept->call());
}

TEST_F(Callbacks, EnterAVmThatItsOwnerLetGoUntilTheCallThatRanEnds)
{
    static std::shared_ptr<nqlua::VM>* owner;
    owner = &vm;
    lua_register(vm->state(), "endVm", [](lua_State*) {
        owner->reset();
        return 0;
    });
    // With the owner gone, the script keeps a second function and fires it twice. Both calls must
    // still enter the VM, so inner is 2, and so is the x of the point.
    run(R"(
        toy.keep(function()
            endVm()
            toy.keep(function() inner = (inner or 0) + 1 end)
            toy.fire()
            toy.fire()
            return toy.Point(inner):x()
        end))");
    // The script replaces kept while it runs, so the first callback needs a holder of its own to
    // be asked about afterwards.
    const std::shared_ptr<Callback> outer = kept;
    EXPECT_EQ(outer->callFor<double>(), 2);
    EXPECT_FALSE(outer->isValid());
    EXPECT_FALSE(kept->call());
}

TEST_F(Callbacks, WorkFromAndAfterCoroutines)
{
    // The function is kept inside a coroutine that then ends and is collected, so its callback may
    // not depend on that coroutine's state. The count rises before the assertion, which fails on
    // every third call: 3000 calls give 1000 failures. The loop yields at 1000, 2000 and 3000,
    // hence three calls of it.
    run(R"(count = 0
           coroutine.wrap(function() toy.keep(function() count = count + 1 assert(count % 3 ~= 0) end) end)()
           collectgarbage()
           failures = 0
           local loop = coroutine.wrap(function()
             for i = 1, 3000 do
               if not pcall(toy.fire) then failures = failures + 1 end
               if i % 1000 == 0 then coroutine.yield() end
             end
           end)
           loop() loop() loop())");
    EXPECT_EQ(evaluate("count, failures"), "3000,1000");
}

TEST_F(Callbacks, FromAGlobalReadItAsAScriptDoes)
{
    // The global exists only through the __index of _G, so a raw read of the table would miss it.
    // If __index raises, the error comes out as an Error and the stack is still restored.
    run(R"(local hidden = {answer = function() return 42 end}
           setmetatable(_G, {__index = function(_, name) return hidden[name] end}))");
    EXPECT_EQ(Callback::fromGlobal(*vm, "answer")->callFor<int>(), 42);
    run("setmetatable(_G, {__index = function(_, name) error('no global ' .. name) end})");
    EXPECT_THAT([&] { Callback::fromGlobal(*vm, "missing"); }, ThrowsMessage<Error>(HasSubstr("no global missing")));
    EXPECT_EQ(lua_gettop(vm->state()), 0);
}

TEST_F(Callbacks, OfNothingHoldNilAfterTheVmHasMadeUserdataOfManyTypes)
{
    // The metatables of the types lie in the registry, where the references of nil and of nothing must read nil.
    run("points, nodes = toy.Point(1), toy.Node() setmetatable(_G, nil)");
    // A missing global still gives a callback, one that holds nil.
    for (const char* name : {"missing", "alsoMissing"})
        EXPECT_EQ(Callback::fromGlobal(*vm, name)->typeName(), "nil") << name;
    EXPECT_EQ(lua_gettop(vm->state()), 0);
}

TEST_F(Callbacks, EndlessRecursionIsAnError)
{
    // The recursion passes through C++ at every level, so the limit has to stop it before the
    // native stack runs out as well.
    run("toy.keep(function() toy.fire() end)");
    EXPECT_THAT([] { kept->call(); }, ThrowsMessage<Error>(HasSubstr("stack overflow")));
    // The VM must remain usable after the overflow.
    EXPECT_EQ(evaluate("1"), "1");
}

TEST_F(Callbacks, StayOutOfTheirVmOnAnotherThread)
{
    // The node is local and captured by the function, so it lives exactly as long as the kept
    // function does.
    run("do local node = toy.Node() toy.keep(function() ran = node end) end");
    // On the other thread the callback still counts as valid, but a call returns false without
    // running the function. The last holder is dropped there too, and yet the function and its
    // node are gone after a collection on the VM's own thread. The join keeps the two threads from
    // overlapping.
    std::thread([] {
        EXPECT_TRUE(kept->isValid());
        EXPECT_FALSE(kept->call());
        kept.reset();
    }).join();
    EXPECT_EQ(evaluate("ran"), "nil");
    run("collectgarbage()");
    EXPECT_EQ(toy::Root::living, 0);
}

TEST_F(Callbacks, LendObjectsWithoutReferencesForTheCall)
{
    run("toy.keep(function(node) node:setName('seen') lent, alias = node, node:asRoot() collectgarbage() end)");
    {
        // Nothing has counted a reference to this object, so Lua may not take one: releasing it
        // would bring the count back to 0 and delete an object on the stack.
        toy::Node onStack;
        kept->call(onStack);
        kept->call(&onStack);
        run("collectgarbage()");
        EXPECT_EQ(onStack.name, "seen");
        EXPECT_EQ(onStack.references, 0);
    }
    // The loan ends with the call for the userdata that was passed and also for the alias that the
    // script made from it.
    EXPECT_EQ(errorOf("alias:getName()"), "error: this toy.Root no longer exists");
    EXPECT_EQ(errorOf("toy.Node():take(lent)"), "error: this toy.Node no longer exists");
    // Asking about or casting a dead object answers false or nil, where using it raises an error.
    EXPECT_EQ(evaluate("lent:exists(), cast(lent, toy.Root)"), "false,nil");
}

TEST_F(Callbacks, HoldAnObjectOnceLentAsAnyOtherWhenItIsPassedAgain)
{
    run("toy.keep(function(node) seen = node end)");
    auto* node = new toy::Node;
    kept->call(node);
    EXPECT_EQ(errorOf("seen:getName()"), "error: this toy.Node no longer exists");
    // With a reference held by the program, the next calls no longer lend the node: Lua takes a
    // reference of its own, which makes 2.
    ++node->references;
    for (int call = 0; call < 3; ++call) {
        kept->call(node);
        EXPECT_EQ(evaluate("seen:getName()"), "");
        EXPECT_EQ(node->references, 2) << "Lua holds the object once however often it is passed";
    }
    // The program's reference is given back before the collection, so that Lua's is the last one
    // and its release deletes the node.
    --node->references;
    run("seen = nil collectgarbage()");
    EXPECT_EQ(toy::Root::living, 0);
}

TEST_F(Vm, ReportsChunksThatCannotRun)
{
    // The first source is known as binary by its first byte. In the second, the binary part
    // follows a first line that begins with #, and the loader refuses it.
    const std::pair<std::string, const char*> cases[] = {
        {"\x1bLJ", "Attempt to load a binary chunk into Lua VM"},
        {"#!\n" + evaluate("string.dump(function() end)"), "Failed to load chunk: "},
        {"x = = 1", "Failed to load chunk: test:1:"},
        {"error({})", "(error object is a table value)\nstack traceback:"},
    };
    for (const auto& [source, message] : cases) {
        const auto attempt = [&, &source = source] { run(source); };
        EXPECT_THAT(attempt, ThrowsMessage<Error>(StartsWith(message)));
    }
    run("");
    EXPECT_EQ(lua_gettop(vm->state()), 0);
}

TEST_F(Vm, CallsLeaveTheStackAsItWasHoweverTheyEnd)
{
    run("calls = 0 function count(a, b) calls = calls + 1 return a, b end function fail() error('boom') end");
    lua_State* L = vm->state();
    // A value below the calls shows whether one of them removes more than it pushed.
    lua_pushliteral(L, "below");
    int failedPushes = 0;
    const auto pushing = [&](const char* function, bool raiseOnce, bool throwAlways) {
        // The counter is captured by reference, so it carries over from the push that raises to
        // its repetition. The first run sees 0 and raises with a function and an argument already
        // pushed, which must be cleared away; the second sees 1 and passes.
        return [=, &failedPushes](lua_State* S) {
            lua_getglobal(S, function);
            lua_pushinteger(S, 1);
            if (throwAlways)
                throw std::runtime_error("no value");
            if (raiseOnce && failedPushes++ == 0)
                luaL_error(S, "not this time");
            lua_pushinteger(S, 2);
        };
    };
    // Results come where the stack ended; a push that raised is made again, one that threw is the call's failure.
    vm->call(pushing("count", false, false), 2);
    EXPECT_EQ(lua_gettop(L), 3);
    // The results lie in order above "below": 1 at index 2 and 2 at index 3, so 1 * 10 + 2 = 12.
    EXPECT_EQ(lua_tointeger(L, 2) * 10 + lua_tointeger(L, 3), 12);
    lua_settop(L, 1);
    testing::internal::CaptureStderr();
    vm->call(pushing("count", true, false), 0);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Error while values were passed to a script"));
    EXPECT_THROW(vm->call(pushing("count", false, true), 1), std::runtime_error);
    EXPECT_THAT([&] { vm->call(pushing("fail", false, false), 1); },
                ThrowsMessage<Error>(StartsWith("test:1: boom\nstack traceback:")));
    // This form of call takes a function and argument that the caller has pushed, and removes both
    // even when the function fails.
    lua_getglobal(L, "fail");
    lua_pushinteger(L, 1);
    EXPECT_THAT([&] { vm->call(1, 1); }, ThrowsMessage<Error>(StartsWith("test:1: boom\nstack traceback:")));
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "below");
    // Only the first call and the repeated one reached count; the push that threw ended its call
    // before that.
    EXPECT_EQ(evaluate("calls"), "2");
}

TEST(VmOrder, LanesComeBeforeLibraries)
{
    const auto vm = nqlua::makeVM();
    // Even an empty library is enough to make the later initLanes fail.
    vm->addLibrary(std::make_shared<nqlua::LibraryIndex>());
    EXPECT_THAT([&] { vm->initLanes(); }, ThrowsMessage<Error>(StrEq("Cannot init Lanes after libraries adding!")));
}

TEST(AdoptingVm, MayOutliveItsStateOrEndBeforeIt)
{
    // The test closes the state itself, once before the VM ends and once after. The callback
    // outlives both, so it must notice either end and refuse to run.
    for (const bool stateFirst : {true, false}) {
        lua_State* L = luaL_newstate();
        auto vm = nqlua::makeVM(L);
        const auto callback = Callback::fromGlobal(*vm, "bit_or");
        EXPECT_EQ(callback->callFor<int>(1, 2), 3);
        if (!stateFirst)
            vm.reset();
        lua_close(L);
        EXPECT_FALSE(callback->isValid());
        EXPECT_FALSE(callback->call());
    }
}

TEST(Finalisers, OfAPackagesScriptNeverFailALaterCall)
{
    // LuaJIT raises a finaliser's error out of the allocation that ran the collection: out of the next call, made
    // for anything, which then failed in its place.
    const auto vm = nqlua::makeVM(std::make_shared<nqlua::MemoryBudget>(std::size_t{64} << 20));
    vm->initLanes();
    // Each call of litter leaves 100 proxies whose finalisers raise, and work allocates over 1000
    // tables, so that collections are likely to fall into its calls.
    std::istringstream script(R"(
        function litter()
            for _ = 1, 100 do getmetatable(newproxy(true)).__gc = function() error("a finaliser fails") end end
        end
        function work() local t = {} for i = 1, 1000 do t[i] = {i} end return #t end)");
    // A chunk name that begins with = appears in messages without that sign, hence "script:3:"
    // below.
    vm->runChunk(script, "=script");
    const auto litter = Callback::fromGlobal(*vm, "litter");
    const auto work = Callback::fromGlobal(*vm, "work");
    testing::internal::CaptureStderr();
    for (int round = 0; round < 20; ++round) {
        EXPECT_NO_THROW(litter->call());
        EXPECT_EQ(work->callFor<int>(), 1000);
    }
    // Finalises whatever the rounds have left, so the message does not depend on when a collection
    // happened to run.
    vm->collectGarbage();
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("A finaliser of a script failed: script:3: a finaliser fails"));
}
