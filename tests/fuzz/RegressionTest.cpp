#include "Entries.h"
#include "support/Ffmpeg.h"
#include "support/Files.h"
#include "support/Packages.h"

#include <gmock/gmock.h>

#include <functional>
#include <set>

using namespace testing;
namespace fs = std::filesystem;

namespace {

using Entry = std::function<bool(fuzz::Bytes)>;

bool feed(const Entry& entry, const std::string& bytes)
{
    return entry({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

/// Every input that a fuzz target once failed on, in tests/fuzz/regressions/<target>/, is read without a crash (and,
/// in the sanitizer build, without a leak), and refused, but for the few that are readable files.
TEST(FuzzRegressions, AreReadSafely)
{
    const std::pair<const char*, Entry> targets[] = {
        {"container", fuzz::readContainer},
        {"ar_configuration", fuzz::readArConfiguration},
        {"webm", fuzz::readWebM},
        {"sound", fuzz::readSoundFile},
        {"fbx", fuzz::readFbx},
    };
    const std::set<std::string> readable = {"fbx/skeleton-root-never-reached", "fbx/surfaces-beyond-budget"};
    for (const auto& [target, entry] : targets) {
        const fs::path folder = test::sourceDir() / "tests/fuzz/regressions" / target;
        if (!fs::exists(folder))
            continue;
        for (const fs::directory_entry& input : fs::directory_iterator(folder)) {
            const std::string name = std::string(target) + "/" + input.path().filename().string();
            EXPECT_EQ(feed(entry, test::readFile(input.path())), readable.contains(name)) << name;
        }
    }
}

/// The entries take whole files, so that what the fuzzers report lies behind a real reader's first checks.
TEST(FuzzEntries, TakeWholeFiles)
{
    const test::TemporaryDirectory folder;
    test::makeContainer(folder / "package.nqa", {{"ar.xml", "<markers/>"}});
    EXPECT_TRUE(feed(fuzz::readContainer, std::string(1, '\0') + test::readFile(folder / "package.nqa")));
    test::makeDirectoryPackage(folder / "package", {{"ar.xml", "<markers/>"}});
    test::run({"tar", "czf", folder / "payload.tgz", "-C", folder / "package", "."});
    EXPECT_TRUE(feed(fuzz::readContainer, "\1" + test::readFile(folder / "payload.tgz")));

    for (const char* example : {"dashdot", "picture"})
        EXPECT_TRUE(
            feed(fuzz::readArConfiguration, test::readFile(test::sourceDir() / "examples" / example / "ar.xml")))
            << example;

    const std::string film = "-f lavfi -i testsrc=size=64x48:rate=10:duration=0.3 -f lavfi -i sine=duration=0.3 ";
    EXPECT_TRUE(feed(fuzz::readWebM, test::ffmpeg(film + "-c:v libvpx -c:a libvorbis -f webm")));
    EXPECT_TRUE(feed(fuzz::readWebM, test::ffmpeg(film + "-c:v libvpx-vp9 -c:a libopus -f webm")));

    const std::string tone = "-f lavfi -i sine=duration=0.2 ";
    EXPECT_TRUE(feed(fuzz::readSoundFile, test::ffmpeg(tone + "-c:a pcm_s16le -f wav")));
    EXPECT_TRUE(feed(fuzz::readSoundFile, test::ffmpeg(tone + "-c:a libvorbis -f ogg")));

    for (const fs::directory_entry& fixture : fs::directory_iterator(test::sourceDir() / "tests/plugins/fbx/fixtures"))
        EXPECT_TRUE(feed(fuzz::readFbx, test::readFile(fixture.path()))) << fixture.path().filename();
}

} // namespace
