#include "lua/Callback.h"
#include "lua/Error.h"
#include "lua/VM.h"
#include "support/Wait.h"

#include <gmock/gmock.h>

#include <atomic>
#include <sstream>
#include <thread>

namespace {

/// Functions that would never return by themselves.
constexpr const char* endless[] = {
    "while true do end",
    "local n = 0 while true do n = n + 1 end",
    "while true do local t = {} end",
    "while true do plain() end",
    "local function inner() while true do end end inner()",
};

/// A package's script, called as the viewer calls a frame function: again and again, whatever the last call
/// raised, until the thread is told to quit.
class RunningScript {
public:
    explicit RunningScript(const std::string& body)
        : thread_([this, body] {
              // Made on the thread that calls it, as callbacks are.
              const auto vm = nqlua::makeVM(std::make_shared<nqlua::MemoryBudget>(std::size_t{1} << 30));
              vm->initLanes(); // With the standard libraries, as a package's VM has them.
              lua_register(vm->state(), "plain", [](lua_State*) { return 0; });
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

// Stopping is for the whole process, so one test holds every case.
TEST(StopAllScripts, EndsEveryScriptThatRunsAndEveryLaterCall)
{
    std::vector<std::unique_ptr<RunningScript>> scripts;
    for (const char* body : endless)
        scripts.push_back(std::make_unique<RunningScript>(body));
    for (const auto& script : scripts)
        ASSERT_TRUE(test::waitUntil([&] { return script->calls() > 0; }));
    // Long enough for LuaJIT to have compiled the loops, were it allowed to.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    nqlua::stopAllScripts();
    for (std::size_t index = 0; index < scripts.size(); ++index)
        EXPECT_TRUE(test::waitUntil([&] { return scripts[index]->failures() > 3; }, std::chrono::seconds(10)))
            << endless[index] << ": " << scripts[index]->failures() << " of " << scripts[index]->calls()
            << " calls ended";
    std::istringstream later("x = 1");
    EXPECT_THROW(nqlua::makeVM(std::make_shared<nqlua::MemoryBudget>(1 << 20))->runChunk(later, "=later"),
                 nqlua::Error);
}

} // namespace
