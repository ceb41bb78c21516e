#include "Entries.h"
#include "support/Ffmpeg.h"
#include "support/Files.h"
#include "support/Packages.h"

#include <gmock/gmock.h>

#include <functional>
#include <set>
#include <sstream>

using namespace testing;
namespace fs = std::filesystem;

namespace {

using Entry = std::function<bool(fuzz::Bytes)>;

const std::pair<const char*, Entry> targets[] = {
    {"container", fuzz::readContainer},
    {"ar_configuration", fuzz::readArConfiguration},
    {"webm", fuzz::readWebM},
    {"sound", fuzz::readSoundFile},
    {"fbx", fuzz::readFbx},
    {"package_file", fuzz::readPackageFile},
    {"product", fuzz::readReadingProduct},
    {"font", fuzz::readFontProduct},
};

bool feed(const Entry& entry, const std::string& bytes)
{
    return entry({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

/// Every input that a fuzz target once failed on, in tests/fuzz/regressions/<target>/, is read without a crash (and,
/// in the sanitizer build, without a leak), and refused, but for the few that are readable files.
TEST(FuzzRegressions, AreReadSafely)
{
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

/// The fuzz targets that the README offers.
std::set<std::string> offeredTargets()
{
    const std::string readme = test::readFile(test::sourceDir() / "README.md");
    const std::string opening = "The fuzz targets of tests/fuzz (";
    const std::size_t start = readme.find(opening);
    if (start == std::string::npos)
        return {};
    const std::size_t end = readme.find(')', start);
    std::istringstream list(readme.substr(start + opening.size(), end - start - opening.size()));
    std::set<std::string> names;
    for (std::string name; std::getline(list >> std::ws, name, ',');)
        names.insert(name);
    return names;
}

/// scripts/fuzz.sh runs every target that the README offers, and each reads every seed that the script writes for
/// it: a seed that its target refuses, or a script that stops before fuzzing, fails here rather than unseen.
TEST(FuzzSeeds, AreReadByEveryOfferedTarget)
{
    std::set<std::string> entries;
    for (const auto& [target, entry] : targets)
        entries.insert(target);
    EXPECT_EQ(offeredTargets(), entries);
    for (const auto& [target, entry] : targets) {
        SCOPED_TRACE(target);
        const test::TemporaryDirectory folder;
        test::run({(test::sourceDir() / "scripts/fuzz.sh").string(), "--seeds", target, folder.path().string(),
                   test::buildDir().string()});
        int seeds = 0;
        for (const fs::directory_entry& seed : fs::directory_iterator(folder.path())) {
            ++seeds;
            EXPECT_TRUE(feed(entry, test::readFile(seed.path()))) << seed.path().filename();
        }
        EXPECT_GT(seeds, 0);
    }
}

} // namespace
