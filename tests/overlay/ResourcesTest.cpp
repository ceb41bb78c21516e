/*
 * Checks that the resources built into the program match their source files and can be decoded as
 * pictures. The table of pictures serves both tests: its names, with the interface's XML file
 * added, form the complete list expected from the registry, and its sizes are compared with the
 * images that osgDB reads through ReadResFilesCallback. A picture that is added, removed or
 * resized therefore needs its row in the table changed too.
 */
#include "packages/Resources.h"
#include "overlay/ReadResFilesCallback.h"
#include "support/Files.h"

#include <gmock/gmock.h>
#include <osgDB/ReadFile>

using namespace nqi;
using testing::ElementsAreArray;

namespace {

struct Picture {
    // Serves both as the key in the registry and as the path below src/overlay/resources.
    const char* name;
    int width, height;
};

/// Every picture of the interface with its size in pixels.
const Picture pictures[] = {
    {"images/centre.jpg", 1, 32},
    {"images/collapse-down.jpg", 34, 32},
    {"images/collapse-down.png", 64, 64},
    {"images/collapse-up.jpg", 34, 32},
    {"images/collapse-up.png", 64, 64},
    {"images/collapse.jpg", 34, 32},
    {"images/collapse.png", 64, 64},
    {"images/fullscreen-down.jpg", 34, 32},
    {"images/fullscreen-down.png", 64, 64},
    {"images/fullscreen-up.jpg", 34, 32},
    {"images/fullscreen-up.png", 64, 64},
    {"images/fullscreen.jpg", 34, 32},
    {"images/fullscreen.png", 64, 64},
    {"images/help-down.jpg", 34, 32},
    {"images/help-up.jpg", 34, 32},
    {"images/help.jpg", 34, 32},
    {"images/logo.png", 128, 128},
    {"images/no-camera.png", 256, 256},
    {"images/nq-logo.png", 128, 32},
    {"images/play-down.png", 128, 128},
    {"images/play-up.png", 128, 128},
    {"images/play.png", 128, 128},
    {"images/record-down.jpg", 64, 32},
    {"images/record-up.jpg", 64, 32},
    {"images/record.jpg", 64, 32},
    {"images/start-down.jpg", 64, 32},
    {"images/start-up.jpg", 64, 32},
    {"images/start.jpg", 64, 32},
    {"images/stop-down.jpg", 64, 32},
    {"images/stop-up.jpg", 64, 32},
    {"images/stop.jpg", 64, 32},
    {"images/stripe.jpg", 1, 32},
    {"images/zanthe-logo.png", 256, 139},
    {"header.png", 663, 195},
};

TEST(InterfaceResources, HoldEveryFileOfTheInterfaceByteForByte)
{
    std::vector<std::string> expected = {"guiconfig_standard.xml"};
    for (const Picture& picture : pictures)
        expected.push_back(picture.name);
    // ElementsAreArray compares in order, so the list has to be sorted as the registry returns it.
    // A missing, extra or duplicate name fails the test.
    std::sort(expected.begin(), expected.end());
    const std::list<std::string> names = ResourceRegistry::instance().getNames();
    EXPECT_THAT(names, ElementsAreArray(expected));

    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ResourceRegistry::instance().getResource(name),
                  test::readFile(test::sourceDir() / "src/overlay/resources" / name));
    }
    // Keys are matched as exact strings: neither a change of case nor an equivalent path finds the
    // resource.
    EXPECT_FALSE(ResourceRegistry::instance().hasResource("images/PLAY.png"));
    EXPECT_FALSE(ResourceRegistry::instance().hasResource("./images/play.png"));
}

TEST(ReadResFilesCallback, ReadsThePicturesAtTheirSizes)
{
    const osg::ref_ptr options = new osgDB::Options;
    // The callback is set on these options and not on the global osgDB registry, so other reads in
    // the process are unaffected. The options hold a reference that keeps it alive.
    options->setReadFileCallback(new ReadResFilesCallback);
    for (const auto& [name, width, height] : pictures) {
        SCOPED_TRACE(name);
        const osg::ref_ptr<osg::Image> image = osgDB::readRefImageFile(name, options.get());
        // Stops the test here, since the size checks below would dereference a null image.
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->s(), width);
        EXPECT_EQ(image->t(), height);
    }
    EXPECT_EQ(osgDB::readRefImageFile("images/absent.png", options.get()), nullptr);
    // This resource exists but is not a picture, so reading it as an image gives null just as an
    // absent name does.
    EXPECT_EQ(osgDB::readRefImageFile("guiconfig_standard.xml", options.get()), nullptr);
}

} // namespace
