#include "lua/VM.h"
#include "support/Wait.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <sstream>

namespace {

std::ptrdiff_t threadCount()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
}

TEST(Lanes, EndWithTheVmThatStartedThem)
{
    std::istringstream script(R"(
        local linda = lanes.linda()
        local function spin() linda:send("ready", true) while true do end end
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
    const auto others = threadCount() - 5;

    testing::internal::CaptureStderr();
    vm.reset();
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::IsEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return threadCount() == others; }));
}

} // namespace
