#include "runtime/PackageReads.h"
#include "bindings/osgText/FontSource.h"
#include "packages/DirArchive.h"
#include "support/Files.h"

#include <osg/Image>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <gmock/gmock.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace nqi;
using namespace testing;

namespace {

/// Reads that come without options, on threads of their own, while packages start and end beside one that lives
/// throughout: each read is served by a package, so none finds the picture and the font that lie on the disk, and
/// none runs through the reads of a package that has ended. Once no package lives, the library reads as it did.
TEST(PackageReads, ServeEveryReadOfOtherThreadsWhilePackagesStartAndEnd)
{
    const test::TemporaryDirectory package, disk;
    osg::ref_ptr picture = new osg::Image;
    picture->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    ASSERT_TRUE(osgDB::writeImageFile(*picture, (disk / "skin.png").string()));
    std::filesystem::copy_file("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf", disk / "sans.ttf");
    osgDB::FilePathList& searched = osgDB::Registry::instance()->getDataFilePathList();
    searched.push_back(disk.path().string());

    constexpr int lanes = 3;
    constexpr int starts = 300;
    std::atomic<bool> done = false;
    std::atomic<int> reads = 0, fromDisk = 0;
    {
        const PackageReads throughout(new DirArchive(package.path()));
        std::vector<std::thread> threads;
        for (int i = 0; i < lanes; ++i)
            threads.emplace_back([&] {
                // The registry's read, as osgDB::readRefImageFile() makes it, without the library's notice of a
                // failed read, whose stream is not for threads.
                while (!done) {
                    if (osgDB::Registry::instance()->readImage("skin.png", nullptr).validImage())
                        ++fromDisk;
                    nqlua::FontSource* fonts = nqlua::fontSourceFor(nullptr);
                    if (!fonts || fonts->fontNamed("sans.ttf"))
                        ++fromDisk;
                    ++reads;
                }
            });
        // Every lane reads while the packages start and end, and each start and end falls among reads.
        for (int i = 0; i < starts || reads < lanes * starts; ++i)
            const PackageReads other(new DirArchive(package.path()));
        done = true;
        for (std::thread& thread : threads)
            thread.join();
    }
    EXPECT_EQ(fromDisk, 0) << "of " << reads << " reads";
    EXPECT_THAT(osgDB::readRefImageFile("skin.png"), NotNull());
    EXPECT_THAT(nqlua::fontSourceFor(nullptr), IsNull());
    searched.pop_back();
}

} // namespace
