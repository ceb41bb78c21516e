// The program's allocations in the calls that scripts make into it, bounded by the scripts' budget.

#include "lua/Callback.h"
#include "lua/Declare.h"
#include "lua/Error.h"
#include "lua/LibraryIndex.h"
#include "lua/MemoryGuard.h"
#include "lua/ProgramAllocator.h"
#include "lua/VM.h"

#include <gmock/gmock.h>

#include <memory>
#include <new>
#include <sstream>
#include <vector>

namespace {

constexpr std::size_t megabyte = 1 << 20;

/// What the program keeps for the scripts, outside their states.
std::vector<std::unique_ptr<char[]>> kept;

/// A library that keeps what scripts ask it to, by each form of allocation: one that lets a refusal pass, and one
/// that takes null for it and goes on, as a careful library does.
void declareProgram(nqlua::LibraryIndex& index)
{
    nqlua::Functions(index, "program")
        .function("keep", [](int megabytes) { kept.emplace_back(new char[megabytes * megabyte]); }, "megabytes")
        .function("keepIfItCan", [](int megabytes) {
            if (char* made = new (std::nothrow) char[megabytes * megabyte])
                kept.emplace_back(made);
        }, "megabytes")
        .function("keptCount", [] { return static_cast<int>(kept.size()); })
        .function("drop", [] { kept.clear(); });
}

class ProgramMemory : public testing::Test {
protected:
    ProgramMemory()
    {
        vm->initLanes();
        const auto program = std::make_shared<nqlua::LibraryIndex>();
        program->include<declareProgram>();
        vm->addLibrary(program);
    }

    ~ProgramMemory() override { kept.clear(); }

    std::string run(const std::string& chunk)
    {
        std::istringstream source("function answer() " + chunk + " end");
        vm->runChunk(source, "=test");
        return *nqlua::Callback::fromGlobal(*vm, "answer")->callFor<std::string>();
    }

    const std::shared_ptr<nqlua::MemoryBudget> budget = std::make_shared<nqlua::MemoryBudget>(64 * megabyte);
    const std::size_t before = nqlua::allocatedBytes();
    nqlua::MemoryGuard guard{*budget};
    std::shared_ptr<nqlua::VM> vm = nqlua::makeVM(budget);
};

TEST_F(ProgramMemory, TheScriptsCallsAreRefusedPastTheBoundAndThenThroughAgain)
{
    const std::size_t bound = budget->callBound();
    ASSERT_GT(bound, before + budget->limit());
    ASSERT_LT(bound, guard.bound());
    const std::string refusal = run(R"(
        local ok, message
        repeat ok, message = pcall(program.keep, 4) until not ok
        return message)");
    EXPECT_THAT(refusal, testing::HasSubstr("not enough memory"));
    // Refused at the bound, and not before; the refused block was never kept.
    const std::size_t taken = kept.size() * 4 * megabyte;
    EXPECT_GE(before + taken, bound - 8 * megabyte);
    EXPECT_LE(nqlua::estimatedAllocatedBytes(), bound);
    EXPECT_EQ(run("return tostring(program.keptCount())"), std::to_string(kept.size()));

    // A refusal that the library took for null fails the call all the same; so does one in a lane.
    EXPECT_THAT(run("return select(2, pcall(program.keepIfItCan, 4))"), testing::HasSubstr("not enough memory"));
    EXPECT_THAT(run(R"(return lanes.gen("*", function() return select(2, pcall(program.keep, 4)) end)():join())"),
                testing::HasSubstr("not enough memory"));
    EXPECT_EQ(kept.size() * 4 * megabyte, taken);

    // The program's own allocations, outside the scripts' calls, are not bounded.
    EXPECT_NO_THROW(std::make_unique<char[]>(16 * megabyte));

    // What the program gives back in the calls is known at once.
    EXPECT_EQ(run("program.drop() return tostring(pcall(program.keep, 4))"), "true");
}

TEST_F(ProgramMemory, AreNotBoundedWithoutAGuard)
{
    budget->setCallBound(SIZE_MAX);
    EXPECT_EQ(run("for i = 1, 80 do program.keep(4) end return tostring(program.keptCount())"), "80");
}

} // namespace
