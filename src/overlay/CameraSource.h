#pragma once

#include <osg/Texture2D>
#include <osg/Vec2>

#include <memory>
#include <string>
#include <vector>

namespace nqi {

/// Names a camera: the number of its driver and the name of its device.
struct CameraId {
    int driver = 0;
    std::string device;

    bool operator==(const CameraId&) const = default;
};

/// A camera opened for the overlay. Releasing the feed closes the camera.
class CameraFeed {
public:
    virtual ~CameraFeed() = default;

    /// Shows the camera's newest frame, which it takes on in the update traversal of the render thread.
    virtual osg::Texture2D* getTexture() = 0;

    /// The size in pixels of the frame that the texture shows, 0 by 0 before the first. Where the texture is updated.
    virtual osg::Vec2 getFrameSize() { return {0, 0}; }
};

/// The cameras of the system, whose list changes as they are plugged in and out.
class CameraSource {
public:
    virtual ~CameraSource() = default;

    /// The cameras available now, in a steady order. Any thread; two calls may differ.
    virtual std::vector<CameraId> getCameraIds() = 0;

    /// Starts the camera's frames; null when it cannot be opened (it may have gone since it was listed).
    virtual std::shared_ptr<CameraFeed> open(const CameraId& id) = 0;

    /// Freezes the list: a running package keeps the camera it was given.
    virtual void stopAutoUpdate() = 0;
};

} // namespace nqi
