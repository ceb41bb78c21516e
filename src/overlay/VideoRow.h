#pragma once

#include "overlay/CameraSource.h"

#include <osg/NodeCallback>

#include <functional>
#include <list>

namespace nqi {

class UIImagesLayoutArea;

/// Keeps the tiles of an image area in step with the cameras of a source, once a frame, as an update callback of the
/// overlay's root. Tile i shows camera i, in the shape of its frames. When there are more cameras than tiles, the
/// first are shown and a record names each of the others; a camera that cannot be opened leaves its tile empty. Tells
/// when the last camera has gone and when the first has come. For the render thread once it is installed.
class VideoRow : public osg::NodeCallback {
public:
    using Notification = std::function<void()>;

    /// Both must outlive the row. Sets the area's tiles to 320 by 240 with margins of 10.
    VideoRow(UIImagesLayoutArea* area, std::shared_ptr<CameraSource> source);

    /// Hides the tiles and closes the cameras.
    ~VideoRow() override;

    /// Called, before the area changes, when the list of cameras becomes empty.
    void addNoCameraCallback(Notification callback) { noCameraCallbacks_.push_back(std::move(callback)); }

    /// Called, before the area changes, when the list stops being empty.
    void addCameraFoundCallback(Notification callback) { cameraFoundCallbacks_.push_back(std::move(callback)); }

    void operator()(osg::Node* node, osg::NodeVisitor* visitor) override;

private:
    struct Entry {
        CameraId id;
        std::shared_ptr<CameraFeed> feed; ///< Null for a camera that could not be opened.
    };

    /// Compares the list with the cameras shown, position by position, and reopens from the first difference on.
    void update(std::vector<CameraId> ids);

    /// Records each camera that the list leaves beyond the tiles, once until it is shown or gone.
    void tellLeftOut(const std::vector<CameraId>& ids, std::size_t tiles);

    std::list<Notification> noCameraCallbacks_;
    std::list<Notification> cameraFoundCallbacks_;
    UIImagesLayoutArea* area_;
    std::shared_ptr<CameraSource> source_;
    std::vector<Entry> entries_;
    std::vector<CameraId> leftOut_;
};

} // namespace nqi
