#include "overlay/VideoServerCameras.h"

#include "nqar2/VideoTexture.h"
#include "nqar2/base/Bus.h"

namespace nqi {
namespace {

/// An input of the camera row's pipeline, shown by its texture; releasing the feed takes the input out of the
/// pipeline, on the pipeline's thread, after the start that may still be queued there.
class ServerFeed : public CameraFeed {
public:
    ServerFeed(nqar::Pipeline& pipeline, nqar::ref_ptr<nqar::VideoInput> input)
        : pipeline_(&pipeline), input_(std::move(input)), texture_(new nqar::VideoTexture)
    {
        input_->addListener(texture_->getListener());
        pipeline.addElement(input_);
        pipeline.post(nqar::makeCommand([input = input_] { input->start(); }));
    }

    ~ServerFeed() override
    {
        if (const nqar::ref_ptr<nqar::Pipeline> pipeline = pipeline_.lock())
            pipeline->removeElement(input_);
    }

    osg::Texture2D* getTexture() override { return texture_.get(); }
    osg::Vec2 getFrameSize() override { return texture_->getFrameSize(); }

private:
    /// Weak, so that the source alone decides when its worker ends.
    nqar::observer_ptr<nqar::Pipeline> pipeline_;
    nqar::ref_ptr<nqar::VideoInput> input_;
    osg::ref_ptr<nqar::VideoTexture> texture_;
};

} // namespace

VideoServerCameras::VideoServerCameras(const std::vector<nqar::ref_ptr<nqar::VideoDriver>>& drivers)
    : startedServer_(!nqar::VideoServer::instance())
{
    nqar::VideoServer::init();
    server_ = nqar::VideoServer::instance();
    try {
        if (startedServer_)
            for (const nqar::ref_ptr<nqar::VideoDriver>& driver : drivers)
                server_->registerDriver(driver);
        pipeline_ = new nqar::Pipeline(new nqar::BusManual);
    } catch (...) {
        server_.reset();
        if (startedServer_)
            nqar::VideoServer::deinit();
        throw;
    }
}

VideoServerCameras::~VideoServerCameras()
{
    pipeline_.reset();
    server_.reset();
    if (startedServer_)
        nqar::VideoServer::deinit();
}

std::vector<CameraId> VideoServerCameras::getCameraIds()
{
    std::vector<CameraId> cameras;
    for (nqar::VideoServer::VideoInputId& id : server_->getVideoInputIds())
        cameras.push_back({id.driverId, std::move(id.deviceName)});
    return cameras;
}

std::shared_ptr<CameraFeed> VideoServerCameras::open(const CameraId& id)
{
    nqar::ref_ptr<nqar::VideoInput> input = server_->openVideoInput({id.driver, id.device});
    if (!input)
        return nullptr;
    return std::make_shared<ServerFeed>(*pipeline_, std::move(input));
}

void VideoServerCameras::stopAutoUpdate()
{
    server_->stopAutoUpdate();
}

} // namespace nqi
