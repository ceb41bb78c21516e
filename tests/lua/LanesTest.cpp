/*
 * Runs Lua scripts that start lanes in a fresh VM and checks what is left once the lanes or the VM
 * have ended. The lane tests judge from outside the scripts, by the number of threads in the
 * process and by what reaches stderr. The budget tests share one MemoryBudget between a VM and its
 * lanes, fill it with large strings and read its used bytes. The order within a test matters:
 * initLanes comes before the chunk that uses lanes, and stderr is captured before the step that
 * may write to it.
 */
#include "lua/Error.h"
#include "lua/VM.h"
#include "support/Wait.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

// Linux lists one directory entry per thread here, and the iterator skips the dot entries, so the
// distance to the end iterator is the thread count.
std::ptrdiff_t threadCount()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
}

TEST(Lanes, EndWithTheVmThatStartedThem)
{
    // Three ways for a lane not to end: looping through calls, blocking in receive, and waiting
    // for the result of a lane of its own. In the last, the inner spin sends the "ready", so both
    // are running by then. The closing collectgarbage lets the dropped handles go while their
    // lanes still run.
    std::istringstream script(R"(
        local linda = lanes.linda()
        local function spin() linda:send("ready", true) while true do linda:get("nothing") end end
        local function block() linda:send("ready", true) linda:receive("never") end
        local function nest() return lanes.gen(spin)()[1] end
        for _, body in ipairs {spin, block, nest} do
            lanes.gen(body)()
            linda:receive("ready")
        end
        lanes.gen(spin)()
        collectgarbage())");
    auto vm = nqlua::makeVM();
    vm->initLanes();
    vm->runChunk(script, "=script");
    // Five lanes run now: spin, block, nest, the spin that nest started, and the last spin. With 8
    // threads in all, the count has to come back to 3.
    const auto others = threadCount() - 5;

    testing::internal::CaptureStderr();
    vm.reset();
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::IsEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return threadCount() == others; }));
}

TEST(Lanes, ThatLoopInCompiledCodeAreLeftBehindWithAWarning)
{
    // LuaJIT's compiled loop runs no hook and calls nothing that could end it. The lane, which then never ends, is
    // left to a process of its own, which ends without the leak check that the lane's memory would fail.
    EXPECT_EXIT(
        {
            std::istringstream script(R"(
                local linda = lanes.linda()
                lanes.gen(function() linda:send("ready", true) while true do end end)()
                linda:receive("ready"))");
            auto vm = nqlua::makeVM();
            vm->initLanes();
            vm->runChunk(script, "=script");
            vm.reset();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "is left behind");
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int occurrences(const std::string& text, const std::string& part)
{
    int found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

TEST(Lanes, ThatFailUnreadAreToldOnceAsTheirHandleGoes)
{
    struct Case {
        const char* what;
        const char* script;
        bool told;
    };
    // A failure is told only where nothing took the error. Polling the status does not count as
    // reading it, whereas join and indexing the lane do. The second script holds its lane at "go"
    // until the handle has been collected, which fixes the order of the two events.
    const Case cases[] = {
        {"ended before its handle went", R"(
            local lane = lanes.gen(function() error("the lane fails") end)()
            while lane.status ~= "error" do lanes.sleep(0.001) end
            lane = nil
            collectgarbage())",
         true},
        {"ending after its handle went", R"(
            local go = lanes.linda()
            lanes.gen(function() go:receive("go") error("the lane fails") end)()
            collectgarbage()
            go:send("go", true))",
         true},
        {"joined", R"(
            local lane = lanes.gen(function() error("the lane fails") end)()
            lane:join()
            lane = nil
            collectgarbage())",
         false},
        {"whose result was asked for", R"(
            local lane = lanes.gen(function() error("the lane fails") end)()
            pcall(function() return lane[1] end)
            lane = nil
            collectgarbage())",
         false},
        {"that returned", R"(
            local lane = lanes.gen(function() return 1 end)()
            lane:join()
            lane = nil
            collectgarbage())",
         false},
    };
    {
        // A sanitizer starts a thread of its own with the first of the others.
        auto vm = nqlua::makeVM();
        vm->initLanes();
        std::istringstream script("lanes.gen(function() end)():join()");
        vm->runChunk(script, "=first");
    }
    for (const auto& [what, source, told] : cases) {
        SCOPED_TRACE(what);
        auto vm = nqlua::makeVM();
        vm->initLanes();
        // Taken after initLanes and before the script, so that the wait below ends once the
        // script's own lanes are gone.
        const auto threads = threadCount();
        // Capturing spans both the script and the close of the VM, since a handle can go in
        // either, and a message told twice would show up in the count.
        testing::internal::CaptureStderr();
        std::istringstream script(source);
        vm->runChunk(script, "@lanes.lua");
        // Every lane has ended, before the VM's close would cancel it.
        EXPECT_TRUE(test::waitUntil([&] { return threadCount() == threads; }));
        vm.reset();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(occurrences(log, "A lane of lanes.lua:"), told ? 1 : 0) << log;
        if (told) {
            EXPECT_THAT(log, testing::HasSubstr("failed, and no one read its error before its handle went: "
                                                "lanes.lua:"))
                << log;
        }
    }
}

constexpr std::size_t megabyte = 1 << 20;

void run(nqlua::VM& vm, const std::string& source)
{
    std::istringstream script(source);
    vm.runChunk(script, "=script");
}

/// The value of a global as a string.
std::string vmEvaluate(nqlua::VM& vm, const char* expression)
{
    run(vm, std::string("result = tostring(") + expression + ")");
    lua_getglobal(vm.state(), "result");
    // Copied before the pop, because the pointer belongs to the Lua string on the stack.
    std::string value = lua_tostring(vm.state(), -1);
    lua_pop(vm.state(), 1);
    return value;
}

TEST(MemoryBudget, BoundsTheVmsThatShareItLanesIncluded)
{
    const auto budget = std::make_shared<nqlua::MemoryBudget>(64 * megabyte);
    auto vm = nqlua::makeVM(budget);
    vm->initLanes();
    // The appended number makes each string distinct; Lua interns equal strings, which would then
    // take memory only once. 64 megabytes are 67,108,864 bytes, so at most 67 of these strings
    // fit.
    EXPECT_THAT([&] { run(*vm, "local all = {} while true do all[#all + 1] = ('x'):rep(1000000) .. #all end"); },
                ThrowsMessage<nqlua::Error>(testing::HasSubstr("not enough memory")));
    EXPECT_LE(budget->used(), budget->limit());
    // The error has left the table unreachable, so a full collection has to give nearly everything
    // back to the budget.
    run(*vm, "collectgarbage()");
    EXPECT_LT(budget->used(), 4 * megabyte);

    // With half of the budget kept by the starter, a lane fills only the other half.
    run(*vm, R"(
        local function hoard(count)
            local hoarded = {}
            local ok, message = pcall(function()
                for i = 1, count do hoarded[i] = ("x"):rep(1000000) .. i end
            end)
            return hoarded, message
        end
        kept = hoard(32)
        assert(#kept == 32)
        local taken, message = lanes.gen("*", function()
            local hoarded, message = hoard(100)
            return #hoarded, message
        end)():join()
        assert(taken < 32 and message:find("not enough memory"), tostring(taken) .. " " .. tostring(message))
    )");
    EXPECT_LE(budget->used(), budget->limit());
    vm.reset();
    EXPECT_EQ(budget->used(), 0u);
}

TEST(MemoryBudget, CollectsTheGarbageOfAStoppedCollectorBeforeItRefuses)
{
    const auto budget = std::make_shared<nqlua::MemoryBudget>(64 * megabyte);
    auto vm = nqlua::makeVM(budget);
    vm->initLanes();
    // Garbage of four budgets, in a lane and in a VM, each with its collector stopped; then what is kept is refused
    // once it fills the budget.
    run(*vm, R"(
        local function garbage()
            collectgarbage("stop")
            for i = 1, 256 do local dropped = ("x"):rep(1000000) .. i end
            return true
        end
        assert(lanes.gen("*", garbage)():join())
        garbage()
        collectgarbage("stop")
        kept = {}
        local ok, message = pcall(function() while true do kept[#kept + 1] = ("y"):rep(1000000) .. #kept end end)
        assert(not ok and message:find("not enough memory"), message)
    )");
    // The bound is 67,108,864 - 8,388,608 = 58,720,256 bytes, so at least 59 strings must have
    // been kept. Fewer would mean that garbage still took up room when the refusal came.
    EXPECT_GE(std::stoul(vmEvaluate(*vm, "#kept")) * 1000000, budget->limit() - 8 * megabyte);
}

} // namespace
