#pragma once

#include "nqar2/VideoInput.h"
#include "nqar2/VideoTexture.h"
#include "nqar2/base/Pipeline.h"

#include <optional>
#include <unordered_map>

namespace nqi::LuaInterfaces {

/// The live picture of the package's camera for scripts, "nqi.CameraCapture". The inputs it opens belong to a
/// pipeline of its own, whose worker runs as long as the object or a copy of it; copies share that pipeline and hold
/// their own references to the inputs opened so far. For the render thread.
class CameraCapture {
public:
    /// The index is a position in the video server's list of inputs.
    explicit CameraCapture(int selectedCamera);
    CameraCapture(const CameraCapture& other);
    CameraCapture& operator=(const CameraCapture&) = delete;
    virtual ~CameraCapture();

    /// A new quad that always shows the newest frame of that camera, which is opened and started unless this object
    /// has it open. Throws nqi::Exception for a camera that is not there.
    osg::ref_ptr<nqar::VideoQuad> capture(int camera, bool flipX, bool flipY);

    /// Of the selected camera; mirrored left to right, as a front camera is usually shown, unless told otherwise.
    osg::ref_ptr<nqar::VideoQuad> captureSelectedVideo(bool flipX = true, bool flipY = false)
    {
        return capture(selectedCamera_, flipX, flipY);
    }

    /// In pixels; 0, with a record of the error, before the selected camera has been captured.
    unsigned width() const;
    unsigned height() const;

private:
    /// The first stream of the selected camera; a zero size where it has none.
    std::optional<nqar::VideoInput::StreamInfo> selectedStream(const char* dimension) const;

    int selectedCamera_;
    std::unordered_map<int, nqar::ref_ptr<nqar::VideoInput>> openedInputs_;
    nqar::ref_ptr<nqar::Pipeline> pipeline_;
};

} // namespace nqi::LuaInterfaces
