#pragma once

#include "nqar2/Image.h"
#include "nqar2/base/Pipeline.h"

#include <mutex>
#include <vector>

namespace nqar {

/// A source of camera frames: a device, or a substitute that the video server hands out in its place.
///
/// Listeners are kept by weak reference and called on the thread that delivers the frames.
class VideoInput : public PipelineElement {
public:
    /// One image stream. The focal lengths are normalised like the calibration (x by the width, y by the height),
    /// 0 when unknown.
    struct StreamInfo {
        int width = 0;
        double fx = 0;
        int height = 0;
        double fy = 0;
    };

    /// One captured frame: one image per stream of its input, in stream order, stamped by getTime().
    class Frame : public Referenced {
    public:
        Frame(const VideoInput* source, std::size_t images) : source_(source), images_(images) {}

        /// The same pictures, without copying, as a frame of another input; it keeps the original busy.
        Frame(const ref_ptr<Frame>& original, const VideoInput* source)
            : original_(original), source_(source), images_(original->images_), timestamp_(original->timestamp_)
        {
        }

        double getTimestamp() const { return timestamp_; }
        void setTimestamp(double seconds) { timestamp_ = seconds; }
        const observer_ptr<VideoInput>& getSource() const { return source_; }
        std::size_t getNumImages() const { return images_.size(); }
        const Image& getImage(std::size_t index) const { return images_.at(index); }
        /// For the producer of the frame: a picture that a consumer shares would be copied on writing.
        Image& writeImage(std::size_t index) { return images_.at(index); }

    private:
        /// Released after the pictures, so that the original is free only once nothing here shares them.
        ref_ptr<Frame> original_;
        observer_ptr<VideoInput> source_;
        std::vector<Image> images_;
        double timestamp_ = 0;
    };

    /// Frames that are reused: a frame is free again once nobody but the pool holds it.
    class FramePool {
    public:
        static constexpr std::size_t defaultSize = 3;

        FramePool(const VideoInput& source, std::size_t streams, std::size_t size = defaultSize);

        /// A free frame, or null when every frame is still in use.
        ref_ptr<Frame> acquire();

    private:
        std::vector<ref_ptr<Frame>> frames_;
    };

    /// Receives the notifications of the inputs it is added to.
    class Listener : public Referenced {
    public:
        virtual void onFrame(VideoInput&, const ref_ptr<Frame>&) {}
        virtual void onStarted(VideoInput&) {}
        virtual void onRestarted(VideoInput&) {}
        virtual void onStopped(VideoInput&) {}
        /// The listener is being removed from the input.
        virtual void onRemoved(VideoInput&) {}
    };

    /// Starts the delivery of frames.
    virtual void start() = 0;

    /// Ends the delivery of frames; the listeners learn it through onStopped.
    virtual void stop() {}

    void addListener(const ref_ptr<Listener>& listener);

    /// Calls the listener's onRemoved, then forgets it.
    void removeListener(Listener* listener);

    std::size_t getNumStreams() const;

    /// Throws nqar::Exception for an index that names no stream.
    StreamInfo getStreamInfo(std::size_t stream) const;

protected:
    void setStreams(std::vector<StreamInfo> streams);

    /// Hands the frame to every live listener, outside the input's lock.
    void deliver(const ref_ptr<Frame>& frame);
    void notifyStarted();
    /// The source was replaced while it ran: its frames and streams may differ from here on.
    void notifyRestarted();
    void notifyStopped();

private:
    std::vector<ref_ptr<Listener>> liveListeners();

    mutable std::mutex mutex_;
    std::vector<observer_ptr<Listener>> listeners_;
    std::vector<StreamInfo> streams_;
};

} // namespace nqar
