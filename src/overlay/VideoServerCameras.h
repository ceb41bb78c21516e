#pragma once

#include "nqar2/VideoDriver.h"
#include "nqar2/VideoServer.h"
#include "overlay/CameraSource.h"

#include <memory>
#include <vector>

namespace nqi {

/// The cameras of the AR engine's video server, which it starts with the given drivers and shuts down when it is
/// released. A server that runs already is used as it is and left running, so that a second source cannot take the
/// server from under the first. Opened cameras start on a worker thread of the source's own, where they wait for
/// their first frame. Made and released on one thread; any thread may call the rest.
class VideoServerCameras : public CameraSource {
public:
    explicit VideoServerCameras(const std::vector<nqar::ref_ptr<nqar::VideoDriver>>& drivers);

    /// Ends the worker, which drops the starts and removals still queued, then the server if it started it.
    ~VideoServerCameras() override;

    VideoServerCameras(const VideoServerCameras&) = delete;
    VideoServerCameras& operator=(const VideoServerCameras&) = delete;

    std::vector<CameraId> getCameraIds() override;
    std::shared_ptr<CameraFeed> open(const CameraId& id) override;
    void stopAutoUpdate() override;

private:
    bool startedServer_ = false;
    std::shared_ptr<nqar::VideoServer> server_;
    nqar::ref_ptr<nqar::Pipeline> pipeline_;
};

} // namespace nqi
