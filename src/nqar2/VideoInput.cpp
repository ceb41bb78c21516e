/*
 * Passes frames and state changes from a video input to its listeners, and lends out reusable
 * frames. Listeners may die while registered, so each notification first gathers those still alive
 * under the mutex, then calls them once it is released, on the notifying thread. The same mutex
 * guards the stream list, from which callers get copies.
 */
#include "nqar2/VideoInput.h"
#include "nqar2/base/Exception.h"

#include <algorithm>

namespace nqar {

VideoInput::FramePool::FramePool(const VideoInput& source, std::size_t streams, std::size_t size)
{
    for (std::size_t index = 0; index < size; ++index)
        frames_.emplace_back(new Frame(&source, streams));
}

ref_ptr<VideoInput::Frame> VideoInput::FramePool::acquire()
{
    // A count of 1 means that only the pool holds the frame. The returned reference raises it to
    // 2, so the frame is not lent again until its borrowers let go; in a pool of one, a frame
    // still held elsewhere gives null here.
    for (const ref_ptr<Frame>& frame : frames_)
        if (frame->referenceCount() == 1)
            return frame;
    return {};
}

void VideoInput::addListener(const ref_ptr<Listener>& listener)
{
    const std::lock_guard lock(mutex_);
    listeners_.emplace_back(listener);
}

void VideoInput::removeListener(Listener* listener)
{
    const std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(listeners_.begin(), listeners_.end(),
                     [listener](const observer_ptr<Listener>& entry) { return entry.get() == listener; });
    if (found == listeners_.end())
        return;
    if (const auto live = found->lock())
        live->onRemoved(*this);
    listeners_.erase(found);
}

std::size_t VideoInput::getNumStreams() const
{
    const std::lock_guard lock(mutex_);
    return streams_.size();
}

VideoInput::StreamInfo VideoInput::getStreamInfo(std::size_t stream) const
{
    const std::lock_guard lock(mutex_);
    if (stream >= streams_.size())
        throw Exception("video input has no stream " + std::to_string(stream));
    return streams_[stream];
}

void VideoInput::setStreams(std::vector<StreamInfo> streams)
{
    const std::lock_guard lock(mutex_);
    streams_ = std::move(streams);
}

std::vector<ref_ptr<VideoInput::Listener>> VideoInput::liveListeners()
{
    // Strong references keep a listener alive until the round is over, even if its owner lets go
    // meanwhile. One removed after this list is taken can still get the call.
    std::vector<ref_ptr<Listener>> live;
    const std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&live](const observer_ptr<Listener>& entry) {
        auto listener = entry.lock();
        if (!listener)
            return true;
        live.push_back(std::move(listener));
        return false;
    });
    return live;
}

void VideoInput::deliver(const ref_ptr<Frame>& frame)
{
    for (const ref_ptr<Listener>& listener : liveListeners())
        listener->onFrame(*this, frame);
}

void VideoInput::notifyStarted()
{
    for (const ref_ptr<Listener>& listener : liveListeners())
        listener->onStarted(*this);
}

void VideoInput::notifyRestarted()
{
    for (const ref_ptr<Listener>& listener : liveListeners())
        listener->onRestarted(*this);
}

void VideoInput::notifyStopped()
{
    for (const ref_ptr<Listener>& listener : liveListeners())
        listener->onStopped(*this);
}

} // namespace nqar
