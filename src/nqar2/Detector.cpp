#include "nqar2/Detector.h"

#include "foundation/Logger.h"
#include "nqar2/Clock.h"

#include <algorithm>

namespace nqar {
namespace {

const auto& logger = NQ::Logger::Registry::category("nqar2.Detector");

} // namespace

Detector::Object& Detector::Objects::addObject(int id, int flags)
{
    Object& object = objects.emplace_back();
    object.id = id;
    object.flags = flags;
    return object;
}

void Detector::Objects::addPoint(const cv::Point3f& objectPoint, const cv::Point2f& imagePoint)
{
    objects.back().objectPoints.push_back(objectPoint);
    objects.back().imagePoints.push_back(imagePoint);
}

Detector::Listener::Listener(Detector* detector) : detection_(new Pipeline), detector_(detector) {}

void Detector::Listener::onFrame(VideoInput&, const ref_ptr<VideoInput::Frame>& frame)
{
    const ref_ptr<Detector> detector = detector_.lock();
    if (!detector)
        return;
    detector->arrived_ = getTime();
    ++detector->offered_;
    if (!detector->detection_.try_lock()) {
        logger.info() << "Frame dropped (slow detector)!";
        return;
    }
    detector->detection_.unlock();
    const std::lock_guard lock(mutex_);
    if (detection_)
        detection_->post(makeCommand([detector, frame] { detector->detectFrame(frame); }));
}

void Detector::Listener::stop()
{
    ref_ptr<Pipeline> detection;
    {
        const std::lock_guard lock(mutex_);
        detection.swap(detection_);
    }
    // Released outside the lock, which frames arriving meanwhile need: the pipeline joins its thread as it goes.
}

void Detector::Listener::onRemoved(VideoInput& input)
{
    if (const ref_ptr<Detector> detector = detector_.lock())
        detector->removeSource(&input);
}

Detector::Detector() : listener_(new Listener(this)) {}

void Detector::addCallback(const ref_ptr<Callback>& callback)
{
    callbacks_.emplace_back(callback);
}

bool Detector::detectFrame(const ref_ptr<VideoInput::Frame>& frame)
{
    std::unique_lock lock(detection_, std::try_to_lock);
    if (!lock)
        return false;
    // Counted until the detection has let go of the detector, also when detect() throws: once none is counted, a
    // frame that arrives is not dropped.
    ++running_;
    struct Ending {
        Detector& detector;
        std::unique_lock<std::mutex>& lock;
        ~Ending()
        {
            detector.detected_ = getTime();
            lock.unlock();
            --detector.running_;
        }
    } ending{*this, lock};
    detect(frame);
    return true;
}

double Detector::idleTime(double now) const
{
    const double arrived = arrived_;
    if (arrived < 0)
        return 0; // The frames are handed in by whoever calls detectFrame(), who knows when they stop.
    // A detection writes `detected_` before it stops being counted, so the end read here is that of the latest
    // detection that ended before the count was read, or of a later one; one that starts after the count was read
    // started after `now`.
    if (running_ > 0)
        return 0;
    const double detected = detected_;
    return std::max(0.0, now - std::max(arrived, detected));
}

void Detector::notify(const ref_ptr<Frame>& frame)
{
    for (auto callback = callbacks_.begin(); callback != callbacks_.end();) {
        if (const ref_ptr<Callback> live = callback->lock()) {
            live->onObjects(frame);
            ++callback;
        } else {
            callback = callbacks_.erase(callback);
        }
    }
}

} // namespace nqar
