#pragma once

#include "nqar2/VideoInput.h"

#include <osg/Geode>
#include <osg/Image>
#include <osg/Texture2D>

#include <mutex>

namespace nqar {

/// A texture that shows the newest frame of the inputs its listener is added to. The frame is copied into the
/// texture's own image in an update callback, on the thread that updates the scene, and the pool frame is let go.
class VideoTexture : public osg::Texture2D {
public:
    /// Keeps only the newest frame; frames arrive on the input's thread.
    class Listener : public VideoInput::Listener {
    public:
        void onFrame(VideoInput&, const ref_ptr<VideoInput::Frame>& frame) override;

        /// The frame that arrived since the last call, or null.
        ref_ptr<VideoInput::Frame> takeNewest();

    private:
        std::mutex mutex_;
        ref_ptr<VideoInput::Frame> newest_;
    };

    VideoTexture();

    /// The texture owns its listener, which the inputs hold only weakly.
    const ref_ptr<Listener>& getListener() const { return listener_; }

    /// Copies the newest frame into the image, if one came; true when it did.
    bool update();

    /// The size in pixels of the frame shown, 0 by 0 before the first. On the thread that updates the scene.
    osg::Vec2 getFrameSize() const { return frameSize_; }

private:
    ref_ptr<Listener> listener_;
    osg::ref_ptr<osg::Image> picture_;
    osg::Vec2 frameSize_;
};

/// A quad from (-1, -1, 0) to (1, 1, 0) that shows a video texture, its first image row at the top, lit by nothing.
class VideoQuad : public osg::Geode {
public:
    /// A null texture makes one of its own. With `depthTest` false the quad neither tests nor writes depth;
    /// otherwise it leaves depth to the state it inherits. `flipX` mirrors the picture left to right, `flipY` top to
    /// bottom.
    explicit VideoQuad(const osg::ref_ptr<VideoTexture>& texture = nullptr, bool depthTest = false, bool flipX = false,
                       bool flipY = false);

    VideoTexture* getTexture() const { return texture_.get(); }

private:
    osg::ref_ptr<VideoTexture> texture_;
};

} // namespace nqar
