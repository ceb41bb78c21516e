#include "nqar2/VideoDriver_OpenCV.h"
#include "nqar2/VideoServer.h"
#include "packages/DirArchive.h"
#include "runtime/ARNode.h"
#include "runtime/DefaultLights.h"
#include "runtime/Viewer.h"
#include "support/ArScenes.h"
#include "support/Files.h"
#include "support/OffscreenViewer.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdlib>
#include <numbers>

using namespace nqi;
using namespace test;
using namespace testing;

namespace {

constexpr int width = 640, height = 480;
constexpr std::size_t minimumCratePixels = 2000;
constexpr double tolerancePixels = 3;

/// The crate's browns, lit or in shade: red well above green and blue. The sample's caption is green, its confetti
/// magenta.
bool brown(const osg::Vec4& colour)
{
    return colour.r() - colour.b() > 0.03f && colour.r() > 1.3f * colour.g() && colour.r() > 2 * colour.b();
}

bool magenta(const osg::Vec4& colour)
{
    return colour.r() > 0.4f && colour.b() > 0.4f && colour.g() < colour.r() / 2;
}

/// The pixels that differ from the camera picture and have the colour, rows counted from the top.
std::vector<cv::Point> changedPixels(const Picture& picture, const cv::Mat& camera, bool (*colour)(const osg::Vec4&))
{
    std::vector<cv::Point> changed;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int row = picture.height() - 1 - y;
            const cv::Vec3b& bgr = camera.at<cv::Vec3b>(row, x);
            const osg::Vec4 shown = picture.at(x, y);
            const float difference = std::abs(shown.r() - bgr[2] / 255.0f) + std::abs(shown.g() - bgr[1] / 255.0f) +
                                     std::abs(shown.b() - bgr[0] / 255.0f);
            if (difference > 0.3f && colour(shown))
                changed.emplace_back(x, row);
        }
    return changed;
}

/// The pixels without those in lines a pixel or two thin, such as the edges of text blended with the desk.
std::vector<cv::Point> withoutThinLines(const std::vector<cv::Point>& pixels, cv::Size size)
{
    cv::Mat mask(size, CV_8U, cv::Scalar::all(0));
    for (const cv::Point& pixel : pixels)
        mask.at<std::uint8_t>(pixel) = 255;
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
    std::vector<cv::Point> kept;
    cv::findNonZero(mask, kept);
    return kept;
}

/// A sample package and its target as the sample's configuration describes it.
struct Sample {
    const char* name;
    ar::Target target;
};

// The picture sample has no crate: its film and its animated model are shown in the viewer's own tests.
TEST(Samples, TheCrateStandsOnTheTargetInTheCameraPicture)
{
    const Sample samples[] = {
        {"dashdot", ar::dashDotMarker(1, 2)},
    };
    for (const auto& [name, target] : samples) {
        SCOPED_TRACE(name);
        TemporaryDirectory folder;
        const ar::Pose pose = ar::facingPose(target.width, 220, 20, 30, 0, {300, 260});
        cv::Mat desk = ar::clutter({width, height}, 3);
        ar::drawTarget(desk, target, pose);
        const auto still = folder / "desk.png";
        cv::imwrite(still.string(), desk);
        ::setenv("NQ_CAMERAS", still.string().c_str(), 1);
        nqar::VideoServer::init();
        nqar::VideoServer::instance()->registerDriver(new nqar::VideoDriver_OpenCV);
        {
            const osg::ref_ptr<osg::Group> scene = new osg::Group;
            setupDefaultLights(*scene);
            OffscreenViewer viewer(Pipeline::glsl150, width, height, scene);
            Viewer scriptsViewer(nullptr, &viewer.viewer()); // Where the script adds its event handlers.
            ContentContext context;
            context.viewer = &scriptsViewer;
            context.camera_index = 0;
            context.camera = &viewer.camera();
            const osg::ref_ptr<ARNodeLua> node = new ARNodeLua;
            node->init("ar.xml", new DirArchive(buildDir() / "examples" / name), context);
            node->getAREngine()->setScreenRatio(static_cast<double>(width) / height);
            viewer.scene().addChild(node);

            // The crate covers a few thousand pixels once the target is found, and the confetti that greets the
            // target flies over it for a moment; the rest is the camera's picture and the caption.
            std::vector<cv::Point> crate;
            ASSERT_TRUE(waitUntil([&, &name = name] {
                const Picture picture = viewer.draw();
                crate = withoutThinLines(changedPixels(picture, desk, brown), {width, height});
                if (crate.size() < minimumCratePixels || !changedPixels(picture, desk, magenta).empty())
                    return false;
                picture.save(buildDir() / "examples" / (std::string(name) + "-render.png"));
                return true;
            }));
            // Within a few pixels of where it can be, and over the target's centre from its base to its top.
            const cv::Rect2d reach = ar::crateReach(pose);
            const cv::Rect2d shown = cv::boundingRect(crate);
            EXPECT_GE(shown.x, reach.x - tolerancePixels);
            EXPECT_GE(shown.y, reach.y - tolerancePixels);
            EXPECT_LE(shown.br().x, reach.br().x + tolerancePixels);
            EXPECT_LE(shown.br().y, reach.br().y + tolerancePixels);
            for (const double height : {0.0, -1.0}) {
                const cv::Point2d axis = ar::Camera().project(pose, {0, 0, height});
                EXPECT_TRUE(std::ranges::find(crate, cv::Point(axis)) != crate.end())
                    << "not on the target at " << axis;
            }
            // As the viewer does on closing: the script's VM holds the viewer, whose scene holds the package.
            viewer.scene().removeChild(node);
        }
        nqar::VideoServer::deinit();
        ::unsetenv("NQ_CAMERAS");
    }
}

} // namespace
