#pragma once

#include "nqar2/VideoDriver.h"

namespace nqar {

/// Cameras through OpenCV's video capture: the V4L2 capture devices, or, where the environment variable
/// NQ_CAMERAS is set, the video and picture files it names (separated by colons), each replayed in a loop at its own
/// frame rate (30 for a picture). A named file that does not exist is an unplugged camera.
class VideoDriver_OpenCV : public VideoDriver {
public:
    static constexpr int id = 1301;
    static constexpr double pictureRate = 30;

    /// Reads NQ_CAMERAS.
    VideoDriver_OpenCV();

    int getId() const override { return id; }
    std::vector<std::string> listDevices() override;
    ref_ptr<VideoInput> open(const std::string& device) override;

private:
    bool replay_ = false;
    std::vector<std::string> files_;
};

} // namespace nqar
