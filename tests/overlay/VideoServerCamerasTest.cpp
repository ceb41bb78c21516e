/*
 * Runs the camera source over the real OpenCV driver, with a picture file as its camera, and
 * checks the ids it lists, the frames of its feeds and who shuts the video server down. The
 * fixture sets NQ_CAMERAS before a source is created and clears it afterwards. The server is
 * shared by the whole process, so each test leaves none running for the next.
 */
#include "overlay/VideoServerCameras.h"

#include "nqar2/VideoDriver_OpenCV.h"
#include "nqar2/VideoTexture.h"
#include "support/Files.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <opencv2/imgcodecs.hpp>

#include <cstdlib>

using namespace testing;

namespace {

/// The OpenCV driver over a picture file, red above blue, and a file that does not exist.
class VideoServerCameras : public Test {
protected:
    VideoServerCameras()
    {
        // OpenCV orders channels blue, green, red: the picture starts all blue, then its upper 120
        // of 240 rows turn red.
        cv::Mat picture(240, 320, CV_8UC3, cv::Scalar(255, 0, 0));
        picture.rowRange(0, 120).setTo(cv::Scalar(0, 0, 255));
        cv::imwrite(camera, picture);
        ::setenv("NQ_CAMERAS", (camera + ":" + missing).c_str(), 1);
    }
    ~VideoServerCameras() override { ::unsetenv("NQ_CAMERAS"); }

    static std::vector<nqar::ref_ptr<nqar::VideoDriver>> openCV() { return {new nqar::VideoDriver_OpenCV}; }

    // Declared before the paths, which are built from it.
    test::TemporaryDirectory folder;
    const std::string camera = (folder / "camera.png").string(), missing = (folder / "missing.png").string();
};

/// The first row of what the texture shows once a frame has come, as blue, green and red.
cv::Vec3b firstRowOnceAFrameCame(nqi::CameraFeed& feed)
{
    auto& texture = dynamic_cast<nqar::VideoTexture&>(*feed.getTexture());
    // Frames do not arrive at once, so the texture is polled until it takes one.
    EXPECT_TRUE(test::waitUntil([&] { return texture.update(); }));
    const osg::Image& image = *texture.getImage();
    EXPECT_EQ(image.getPixelFormat(), static_cast<GLenum>(GL_BGR));
    return *reinterpret_cast<const cv::Vec3b*>(image.data(0, 0));
}

TEST_F(VideoServerCameras, OpensTheServersCamerasWhoseFramesComeTopRowFirst)
{
    auto source = std::make_unique<nqi::VideoServerCameras>(openCV());
    EXPECT_THAT(source->getCameraIds(), ElementsAre(nqi::CameraId{nqar::VideoDriver_OpenCV::id, camera}));
    EXPECT_EQ(source->open({nqar::VideoDriver_OpenCV::id, missing}), nullptr);
    // A known device under an unknown driver id is refused with null, as is a missing file.
    EXPECT_EQ(source->open({nqar::VideoDriver_OpenCV::id + 1, camera}), nullptr);

    // Two feeds of one device; one of them outlives the source.
    std::shared_ptr<nqi::CameraFeed> first = source->open({nqar::VideoDriver_OpenCV::id, camera});
    std::shared_ptr<nqi::CameraFeed> second = source->open({nqar::VideoDriver_OpenCV::id, camera});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(firstRowOnceAFrameCame(*first), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(firstRowOnceAFrameCame(*second), cv::Vec3b(0, 0, 255));
    first.reset();
    source.reset();
    // The server goes with the source even though the second feed is still open; that feed is then
    // closed without a server.
    EXPECT_FALSE(nqar::VideoServer::instance());
    second.reset();
}

TEST_F(VideoServerCameras, ShutsTheServerDownOnlyWhenItStartedIt)
{
    {
        const nqi::VideoServerCameras source(openCV());
        EXPECT_TRUE(nqar::VideoServer::instance());
    }
    EXPECT_FALSE(nqar::VideoServer::instance());

    nqar::VideoServer::init();
    const std::shared_ptr<nqar::VideoServer> running = nqar::VideoServer::instance();
    {
        nqi::VideoServerCameras source(openCV());
        // The driver passed in is not added to a server that already runs, so no camera is listed.
        EXPECT_THAT(source.getCameraIds(), IsEmpty()) << "the running server keeps its own drivers";
        source.stopAutoUpdate();
    }
    EXPECT_EQ(nqar::VideoServer::instance(), running);
    nqar::VideoServer::deinit();
}

} // namespace
