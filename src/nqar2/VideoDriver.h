#pragma once

#include "nqar2/VideoInput.h"

#include <string>
#include <vector>

namespace nqar {

/// A kind of camera: it lists its devices and opens one of them as a video input that delivers frames at once.
class VideoDriver : public Referenced {
public:
    virtual int getId() const = 0;

    /// The devices available now, by name; the video server asks once a second.
    virtual std::vector<std::string> listDevices() = 0;

    /// Null when the device cannot be opened.
    virtual ref_ptr<VideoInput> open(const std::string& device) = 0;
};

} // namespace nqar
