/*
 * Renders a textured quad offscreen and checks which colour lands in which corner, unmirrored and
 * mirrored along either axis. Each case draws a white frame before feeding the coloured one, so a
 * quad that stayed on its first frame would fail just as one with swapped axes would.
 */
#include "nqar2/VideoTexture.h"
#include "support/ArScenes.h"
#include "support/ColorMatchers.h"
#include "support/OffscreenViewer.h"

#include <gmock/gmock.h>

using namespace nqar;
using namespace test;
using namespace testing;

namespace {

/// A BGR frame: red on the top left, green on the top right, blue at the bottom.
cv::Mat quarters()
{
    // OpenCV keeps the channels in blue, green, red order, so (255, 0, 0) fills the picture with
    // blue.
    cv::Mat picture(32, 32, CV_8UC3, cv::Scalar(255, 0, 0));
    picture(cv::Rect(0, 0, 16, 16)).setTo(cv::Scalar(0, 0, 255));
    picture(cv::Rect(16, 0, 16, 16)).setTo(cv::Scalar(0, 255, 0));
    return picture;
}

TEST(VideoQuad, ShowsTheNewestFrameUprightOrMirrored)
{
    struct Case {
        bool flipX, flipY;
        osg::Vec4 topLeft, topRight, bottomLeft;
    };
    const osg::Vec4 red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1);
    // With flipY the blue half comes to the top, so both top samples are blue and the bottom left
    // one shows the red quarter.
    for (const auto& [flipX, flipY, topLeft, topRight, bottomLeft] :
         {Case{false, false, red, green, blue}, Case{true, false, green, red, blue},
          Case{false, true, blue, blue, red}}) {
        SCOPED_TRACE(std::to_string(flipX) + std::to_string(flipY));
        OffscreenViewer viewer;
        const osg::ref_ptr<VideoQuad> quad = new VideoQuad(nullptr, false, flipX, flipY);
        viewer.add(quad);
        const ref_ptr<ar::FeedInput> input(new ar::FeedInput({32, 32}));
        input->addListener(quad->getTexture()->getListener());
        input->feed(cv::Mat(32, 32, CV_8UC3, cv::Scalar(255, 255, 255)), 0);
        viewer.frame();
        input->feed(quarters(), 1);
        const Picture picture = viewer.draw();
        // Row 0 of the picture is the bottom one.
        EXPECT_THAT(picture.at(16, 48), IsColor(topLeft));
        EXPECT_THAT(picture.at(48, 48), IsColor(topRight));
        EXPECT_THAT(picture.at(16, 16), IsColor(bottomLeft));
    }
}

} // namespace
