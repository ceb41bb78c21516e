#include "lua/Callback.h"
#include "lua/Declare.h"
#include "lua/Error.h"
#include "lua/LibraryIndex.h"
#include "lua/VM.h"
#include "support/Wait.h"

#include <gmock/gmock.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace {

/// Functions that would never return by themselves, compiled by LuaJIT or not, which call the program or allocate,
/// in the VM's thread or in a lane. (A compiled loop that does neither runs no hook: nothing reaches it.)
constexpr const char* endless[] = {
    "while true do program.call() end",
    "local n = 0 while true do n = n + 1 program.call() end",
    "while true do plain() program.call() end",
    "while true do all = {} end",
    "local n = 0 while true do n = n + 1 s = 'x' .. n end",
    "local function inner() while true do program.call() end end inner()",
    "return lanes.gen(function() while true do program.call() end end)()[1]",
    "return lanes.gen(function() while true do all = {} end end)()[1]",
};

/// Functions that lose the stop, as LuaJIT does when its collector runs a finaliser on the script's thread while
/// another thread sets the hook (both change the hook mask), and then go on calling the program for ever.
constexpr const char* endlessAfterALostStop[] = {
    "holdTheStop() while true do program.call() end",
    "holdTheStop() while true do pcall(program.call) end",
};

/// Where the scripts above wait until the stop has been made, while their thread is in C.
struct StopHold {
    std::atomic<std::size_t> waiting = 0;
    std::atomic<bool> made = false;
};

StopHold hold;

int holdTheStop(lua_State* L)
{
    ++hold.waiting;
    while (!hold.made)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lua_sethook(L, nullptr, 0, 0);
    return 0;
}

/// A call into the program, through the binding framework.
void declareProgram(nqlua::LibraryIndex& index)
{
    nqlua::Functions(index, "program").function("call", [] {});
}

/// A package's script, called as the viewer calls a frame function: again and again, whatever the last call
/// raised, until the thread is told to quit.
class RunningScript {
public:
    explicit RunningScript(const std::string& body,
                           std::shared_ptr<nqlua::MemoryBudget> budget =
                               std::make_shared<nqlua::MemoryBudget>(std::size_t{1} << 30))
        : thread_([this, body, budget] {
              // Made on the thread that calls it, as callbacks are.
              const auto vm = nqlua::makeVM(budget);
              vm->initLanes(); // With the standard libraries, as a package's VM has them.
              lua_register(vm->state(), "plain", [](lua_State*) { return 0; });
              lua_register(vm->state(), "holdTheStop", holdTheStop);
              const auto program = std::make_shared<nqlua::LibraryIndex>();
              program->include<declareProgram>();
              vm->addLibrary(program);
              std::istringstream source("function frame() " + body + " end");
              vm->runChunk(source, "=frame");
              const auto frame = nqlua::Callback::fromGlobal(*vm, "frame");
              while (!quit_) {
                  try {
                      ++calls_;
                      frame->call();
                  } catch (const nqlua::Error&) {
                      ++failures_;
                  }
              }
              ended_ = true;
          })
    {
    }

    ~RunningScript()
    {
        quit_ = true;
        // One that never comes back is left to the end of the process, which the failed test reports.
        if (test::waitUntil([this] { return ended_.load(); }, std::chrono::seconds(10)))
            thread_.join();
        else
            thread_.detach();
    }

    RunningScript(const RunningScript&) = delete;
    RunningScript& operator=(const RunningScript&) = delete;

    int calls() const { return calls_; }
    int failures() const { return failures_; }

private:
    std::atomic<bool> quit_ = false, ended_ = false;
    std::atomic<int> calls_ = 0, failures_ = 0;
    std::jthread thread_; ///< Last, so that it starts once the rest exists.
};

TEST(MemoryBudget, StopsTheScriptsOfItsOwnAloneAndForGood)
{
    const auto stopped = std::make_shared<nqlua::MemoryBudget>(std::size_t{1} << 30);
    const auto other = std::make_shared<nqlua::MemoryBudget>(std::size_t{1} << 30);
    std::vector<std::unique_ptr<RunningScript>> scripts;
    for (const char* body : endless)
        scripts.push_back(std::make_unique<RunningScript>(body, stopped));
    RunningScript bystander("program.call()", other);
    for (const auto& script : scripts)
        ASSERT_TRUE(test::waitUntil([&] { return script->calls() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // For LuaJIT to compile the loops.

    stopped->stopScripts();
    for (std::size_t index = 0; index < scripts.size(); ++index)
        EXPECT_TRUE(test::waitUntil([&] { return scripts[index]->failures() > 0; }, std::chrono::seconds(10)))
            << endless[index];
    // Later calls of the stopped scripts are not made; the other budget's go on.
    const int calls = bystander.calls();
    EXPECT_TRUE(test::waitUntil([&] { return bystander.calls() > calls + 100; }));
    EXPECT_EQ(bystander.failures(), 0);
    std::istringstream later("x = 1");
    EXPECT_THAT([&] { nqlua::makeVM(stopped)->runChunk(later, "=later"); },
                testing::ThrowsMessage<nqlua::Error>(testing::HasSubstr("took the program's memory past its bound")));
    std::istringstream elsewhere("x = 1");
    EXPECT_NO_THROW(nqlua::makeVM(other)->runChunk(elsewhere, "=elsewhere"));
}

// Stopping is for the whole process, so one test holds every case.
TEST(StopAllScripts, EndsEveryScriptThatRunsAndEveryLaterCall)
{
    std::vector<std::string> bodies(std::begin(endless), std::end(endless));
    bodies.insert(bodies.end(), std::begin(endlessAfterALostStop), std::end(endlessAfterALostStop));
    std::vector<std::unique_ptr<RunningScript>> scripts;
    for (const std::string& body : bodies)
        scripts.push_back(std::make_unique<RunningScript>(body));
    for (const auto& script : scripts)
        ASSERT_TRUE(test::waitUntil([&] { return script->calls() > 0; }));
    ASSERT_TRUE(test::waitUntil([] { return hold.waiting == std::size(endlessAfterALostStop); }));
    // Long enough for LuaJIT to have compiled the loops.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    nqlua::stopAllScripts();
    hold.made = true;
    for (std::size_t index = 0; index < scripts.size(); ++index)
        EXPECT_TRUE(test::waitUntil([&] { return scripts[index]->failures() > 3; }, std::chrono::seconds(10)))
            << bodies[index] << ": " << scripts[index]->failures() << " of " << scripts[index]->calls()
            << " calls ended";
    std::istringstream later("x = 1");
    EXPECT_THROW(nqlua::makeVM(std::make_shared<nqlua::MemoryBudget>(1 << 20))->runChunk(later, "=later"),
                 nqlua::Error);
}

} // namespace
