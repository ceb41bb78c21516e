#include "nqi_viewer/CameraDrivers.h"

#include "nqar2/VideoDriver_OpenCV.h"
#include "nqar2/VideoServer.h"
#include "nqar2/VideoTexture.h"

namespace {

/// One camera shown by the overlay, whose input runs on the source's pipeline.
class VideoFeed : public nqi::CameraFeed {
public:
    VideoFeed(nqar::ref_ptr<nqar::VideoInput> input, const nqar::ref_ptr<nqar::Pipeline>& pipeline)
        : input_(std::move(input)), texture_(new nqar::VideoTexture)
    {
        pipeline->addElement(input_);
        input_->addListener(texture_->getListener());
        input_->start();
    }

    /// The device keeps running for a package that opened it too.
    ~VideoFeed() override { input_->removeListener(texture_->getListener().get()); }

    osg::Texture2D* getTexture() override { return texture_.get(); }

private:
    nqar::ref_ptr<nqar::VideoInput> input_;
    osg::ref_ptr<nqar::VideoTexture> texture_;
};

class VideoServerCameraSource : public nqi::CameraSource {
public:
    VideoServerCameraSource()
    {
        nqar::VideoServer::init();
        server_ = nqar::VideoServer::instance();
        server_->registerDriver(new nqar::VideoDriver_OpenCV);
    }

    ~VideoServerCameraSource() override
    {
        pipeline_.reset();
        server_.reset();
        nqar::VideoServer::deinit();
    }

    std::vector<nqi::CameraId> getCameraIds() override
    {
        std::vector<nqi::CameraId> cameras;
        for (const auto& [driver, device] : server_->getVideoInputIds())
            cameras.push_back({driver, device});
        return cameras;
    }

    std::shared_ptr<nqi::CameraFeed> open(const nqi::CameraId& id) override
    {
        nqar::ref_ptr<nqar::VideoInput> input = server_->openVideoInput({id.driver, id.device});
        if (!input)
            return nullptr;
        return std::make_shared<VideoFeed>(std::move(input), pipeline_);
    }

    void stopAutoUpdate() override { server_->stopAutoUpdate(); }

private:
    std::shared_ptr<nqar::VideoServer> server_;
    nqar::ref_ptr<nqar::Pipeline> pipeline_{new nqar::Pipeline};
};

} // namespace

std::shared_ptr<nqi::CameraSource> makeCameraSource()
{
    return std::make_shared<VideoServerCameraSource>();
}
