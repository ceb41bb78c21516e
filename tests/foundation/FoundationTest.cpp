#include "foundation/Exception.h"
#include "foundation/Logger.h"

#include <gmock/gmock.h>

#include <chrono>
#include <iomanip>
#include <regex>
#include <thread>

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

namespace {

int occurrences(const std::string& text, const std::string& part)
{
    int found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

/// The records left out, by the counts that the log gives of them.
long leftOut(const std::string& log)
{
    static const std::regex count(R"(\[left out (\d+) more within 1 s\])");
    long total = 0;
    for (std::sregex_iterator match(log.begin(), log.end(), count), end; match != end; ++match)
        total += std::stol((*match)[1]);
    return total;
}

/// Waits until a record made now is past the window of every record made before.
void letTheWindowPass()
{
    const auto passed = std::chrono::steady_clock::now() + NQ::Logger::Category::repeatWindow;
    while (std::chrono::steady_clock::now() <= passed)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

TEST(Logger, WritesARepeatedRecordOnceAWindowAndCountsTheOthers)
{
    const auto& logger = NQ::Logger::Registry::category("test.Repeats");
    constexpr int made = 200;
    const auto record = [&] { logger.err() << "texture " << 0 << " has no type"; };
    const auto began = std::chrono::steady_clock::now();
    internal::CaptureStderr();
    for (int count = 0; count < made; ++count)
        record();
    letTheWindowPass();
    record();
    letTheWindowPass();
    logger.err() << "another record, which writes the counts that are due";
    const std::string log = internal::GetCapturedStderr();
    const auto windows = (std::chrono::steady_clock::now() - began) / NQ::Logger::Category::repeatWindow + 1;

    const int written = occurrences(log, "texture 0 has no type\n");
    EXPECT_EQ(written + leftOut(log), made + 1) << log;
    // Once a window at most, counts included: the record that comes again as its count is written is counted in the
    // next, not written beside it.
    EXPECT_LE(occurrences(log, "texture 0 has no type"), windows) << log;
    EXPECT_EQ(written, 1) << log;
    EXPECT_THAT(log, HasSubstr("[error] texture 0 has no type [left out 199 more within 1 s]\n")) << log;
    EXPECT_THAT(log, HasSubstr("[error] texture 0 has no type [left out 1 more within 1 s]\n")) << log;
}

TEST(Logger, KeepsRecordsOfOtherTextsPlacesLevelsAndChannels)
{
    const auto& logger = NQ::Logger::Registry::category("test.Distinct");
    const auto& other = NQ::Logger::Registry::category("test.Distinct.Other");
    internal::CaptureStderr();
    for (int unit = 0; unit < 3; ++unit) {
        logger.warn() << "unit " << unit;
        logger.warn() << "unit " << unit; // Another place.
        logger.info() << "unit " << unit;
        other.warn() << "unit " << unit;
    }
    const std::string log = internal::GetCapturedStderr();
    for (int unit = 0; unit < 3; ++unit) {
        SCOPED_TRACE(unit);
        const std::string text = "unit " + std::to_string(unit) + "\n";
        EXPECT_EQ(occurrences(log, "[test.Distinct] [warning] " + text), 2) << log;
        EXPECT_EQ(occurrences(log, "[test.Distinct] [info] " + text), 1) << log;
        EXPECT_EQ(occurrences(log, "[test.Distinct.Other] [warning] " + text), 1) << log;
    }
    EXPECT_EQ(leftOut(log), 0) << log;
}

TEST(Logger, WritesTheCountOfARunThatEndedAtTheNextRecordOrAtExit)
{
    const auto& logger = NQ::Logger::Registry::category("test.Ended");
    const auto repeat = [&] {
        for (int record = 0; record < 5; ++record)
            logger.warn() << "Audio buffer dropped!";
    };
    internal::CaptureStderr();
    repeat();
    letTheWindowPass();
    logger.info() << "something else";
    const std::string log = internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(log, "Audio buffer dropped!"), 2) << log;
    EXPECT_EQ(leftOut(log), 4) << log;

    // Within the window that follows a count, the record is counted only: all five are, and written at the exit.
    EXPECT_EXIT(
        {
            repeat();
            std::exit(0);
        },
        ExitedWithCode(0), HasSubstr("Audio buffer dropped! [left out 5 more within 1 s]"));
}

TEST(Logger, RepeatsTheRecordsOfOneSourceWhateverTheirTexts)
{
    const auto& logger = NQ::Logger::Registry::category("test.Sources");
    const auto record = [&](const std::string& source, int count) {
        logger.err().from(source) << "failed: value at 0x" << std::hex << 4096 + count;
    };
    internal::CaptureStderr();
    for (int count = 0; count < 50; ++count) {
        record("main.lua:3", count);
        record("main.lua:9", count);
    }
    letTheWindowPass();
    logger.info() << "another record, which writes the counts that are due";
    const std::string log = internal::GetCapturedStderr();
    // Of each source, the first as it is and the last with the count of those left out.
    EXPECT_EQ(occurrences(log, "failed: value at 0x"), 4) << log;
    EXPECT_EQ(occurrences(log, "failed: value at 0x1031 [left out 49 more within 1 s]"), 2) << log;
}

TEST(Logger, TakesABoundOfBytesASecondAndNotesWhatItLeftOut)
{
    const auto& logger = NQ::Logger::Registry::category("test.Bytes");
    const std::string filler(1000, 'w');
    const auto began = std::chrono::steady_clock::now();
    internal::CaptureStderr();
    constexpr int made = 2000;
    for (int count = 0; count < made; ++count)
        logger.warn() << "warning " << count << " " << filler; // Each text differs.
    logger.critical() << "a critical record goes in";
    const auto wrote = std::chrono::steady_clock::now();
    letTheWindowPass();
    logger.warn() << "a record after a second";
    const std::string log = internal::GetCapturedStderr();
    const double seconds = std::chrono::duration<double>(wrote - began).count();
    const int written = occurrences(log, filler);
    EXPECT_LT(written, made);
    EXPECT_LE(written * (filler.size() + 20),
              NQ::Logger::Category::burstBytes + seconds * NQ::Logger::Category::bytesPerSecond + 2000)
        << written << " records in " << seconds << " s";
    EXPECT_THAT(log, HasSubstr("a critical record goes in"));
    // The notes, one before each record that the log took after leaving some out, count all that it left out.
    const std::regex note(R"(The log left out (\d+) records of \d+ bytes: it takes at most)");
    int noted = 0;
    for (std::sregex_iterator match(log.begin(), log.end(), note), end; match != end; ++match)
        noted += std::stoi((*match)[1]);
    EXPECT_GT(noted, 0);
    EXPECT_EQ(noted + written, made);
    // The note comes before the record that the log took next.
    EXPECT_LT(log.find("The log left out"), log.find("a record after a second"));
}

/// Short records that come for a while past the burst, each of which the log takes or leaves out as its bytes allow:
/// all that the log writes, its notes of what it left out included, keeps within the bound.
TEST(Logger, KeepsItsBoundOfBytesWithItsNotesOfWhatItLeftOut)
{
    const auto& logger = NQ::Logger::Registry::category("test.Steady");
    const std::string filler(1000, 'f');
    internal::CaptureStderr();
    const auto began = std::chrono::steady_clock::now();
    for (int count = 0; count < 300; ++count) // The burst, at once.
        logger.warn() << "filling " << count << " " << filler;
    const auto until = began + std::chrono::seconds(3);
    for (int count = 0; std::chrono::steady_clock::now() < until; ++count) {
        logger.warn() << "short " << count;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::string log = internal::GetCapturedStderr();
    EXPECT_GT(occurrences(log, "The log left out"), 0);
    EXPECT_LE(log.size(), NQ::Logger::Category::burstBytes + seconds * NQ::Logger::Category::bytesPerSecond)
        << occurrences(log, "The log left out") << " notes and " << occurrences(log, "] short ") << " records in "
        << seconds << " s";
}

TEST(Logger, WritesEveryByteOfARecordEscapedWhereItIsNotPrintable)
{
    const auto& logger = NQ::Logger::Registry::category("test.Escapes");
    internal::CaptureStderr();
    logger.warn() << std::string("a\0b \x1b[2J\x7f\tz \xc3\xbc\r\nnext", 20);
    EXPECT_THAT(internal::GetCapturedStderr(), EndsWith("[warning] a\\x00b \\x1b[2J\\x7f\tz \xc3\xbc | next\n"));
}

/// A hold keeps the records of its thread until it is released, in the order made, through any hold within it; what
/// is not released is never written, and other threads write as they go.
TEST(Logger, HoldsBackTheRecordsOfItsThreadUntilTheyAreReleased)
{
    const auto& logger = NQ::Logger::Registry::category("test.Held");
    internal::CaptureStderr();
    {
        NQ::Logger::Hold kept;
        logger.warn() << "first";
        {
            NQ::Logger::Hold dropped;
            logger.warn() << "dropped";
        }
        {
            NQ::Logger::Hold inner;
            logger.warn() << "second";
            inner.release();
        }
        std::thread([&] { logger.warn() << "elsewhere"; }).join();
        logger.warn() << "third";
        EXPECT_THAT(internal::GetCapturedStderr(), AllOf(HasSubstr("elsewhere"), Not(HasSubstr("first"))));
        internal::CaptureStderr();
        kept.release();
        logger.warn() << "after";
    }
    const std::string log = internal::GetCapturedStderr();
    EXPECT_THAT(log, Not(HasSubstr("dropped")));
    const auto first = log.find("first"), second = log.find("second"), third = log.find("third");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_LT(third, log.find("after"));
    EXPECT_NE(log.find("after"), std::string::npos);
}

TEST(Exception, CutsItsMessageAndReportsItself)
{
    internal::CaptureStderr();
    const NQ::Exception exception(std::string(2000, 'x'), -1);
    EXPECT_THAT(internal::GetCapturedStderr(), HasSubstr("[nq_core.Common.Exception] [error] Thrown: xxx"));
    EXPECT_EQ(exception.what(), std::string(1023, 'x'));
    EXPECT_EQ(exception.code(), -1);
}
