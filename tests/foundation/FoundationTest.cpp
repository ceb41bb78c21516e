#include "foundation/Exception.h"
#include "foundation/Logger.h"

#include <gmock/gmock.h>

#include <iomanip>

using namespace testing;

TEST(Logger, WritesOneRecordPerStreamFromInfoUp)
{
    const auto& logger = NQ::Logger::Registry::category("test.Channel");
    internal::CaptureStderr();
    logger.debug() << "hidden";
    logger.warn() << "{} at " << std::fixed << std::setprecision(2) << 1.5 << ", " << 7U;
    EXPECT_THAT(internal::GetCapturedStderr(),
                MatchesRegex(R"(\[[^]]*\] \[test.Channel\] \[warning\] \{\} at 1.50, 7.)"));
}

TEST(Exception, CutsItsMessageAndReportsItself)
{
    internal::CaptureStderr();
    const NQ::Exception exception(std::string(2000, 'x'), -1);
    EXPECT_THAT(internal::GetCapturedStderr(), HasSubstr("[nq_core.Common.Exception] [error] Thrown: xxx"));
    EXPECT_EQ(exception.what(), std::string(1023, 'x'));
    EXPECT_EQ(exception.code(), -1);
}
