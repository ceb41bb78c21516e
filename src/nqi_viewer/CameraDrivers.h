#pragma once

#include "overlay/CameraSource.h"

#include <chrono>
#include <filesystem>

/// The cameras of this build. Until the capture driver joins it, these are the picture files that the variable
/// NQ_CAMERAS lists (separated by ':'); a file that appears or goes is a camera plugged in or pulled out.
std::shared_ptr<nqi::CameraSource> makeCameraSource();

/// Picture files as cameras, whose list is looked at again once a second. A camera's frame is its picture, top row
/// first as a camera delivers it. For the render thread.
class PictureCameraSource : public nqi::CameraSource {
public:
    /// The driver number of its cameras.
    static constexpr int driver = 9000;

    explicit PictureCameraSource(std::vector<std::filesystem::path> files);

    std::vector<nqi::CameraId> getCameraIds() override;
    std::shared_ptr<nqi::CameraFeed> open(const nqi::CameraId& id) override;
    void stopAutoUpdate() override { frozen_ = true; }

private:
    void refresh();

    std::vector<std::filesystem::path> files_;
    std::vector<nqi::CameraId> available_;
    std::chrono::steady_clock::time_point nextRefresh_{};
    bool frozen_ = false;
};
