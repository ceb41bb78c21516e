/*
 * Carries detections into a tracker and its reports out to the callbacks. A detector's result
 * passes through DetectorCallback to update(), and notify() hands each report to the live
 * callbacks on the calling thread, where a Forwarder turns it into a command for the bus.
 */
#include "nqar2/MarkerTracker.h"
#include "nqar2/base/Exception.h"

namespace nqar {
namespace {

class DetectorCallback : public Detector::Callback {
public:
    explicit DetectorCallback(MarkerTracker* tracker) : tracker_(tracker) {}

    void onObjects(const ref_ptr<Detector::Frame>& frame) override
    {
        if (const auto tracker = tracker_.lock()) // The tracker may go while a detection runs.
            tracker->update(frame);
    }

private:
    observer_ptr<MarkerTracker> tracker_;
};

} // namespace

MarkerTracker::MarkerTracker() : detectorCallback_(new DetectorCallback(this)) {}

void MarkerTracker::notify(const MarkerInfo& info, void (Callback::*operation)(MarkerTracker*, const MarkerInfo&))
{
    for (auto callback = callbacks_.begin(); callback != callbacks_.end();) {
        if (const ref_ptr<Callback> live = callback->lock()) {
            ((*live).*operation)(this, info);
            ++callback;
        } else {
            // Callbacks are held weakly, so one that has gone is dropped at the next report.
            callback = callbacks_.erase(callback);
        }
    }
}

void MarkerTracker::Forwarder::post(MarkerTracker* tracker, const MarkerInfo& info, Operation operation)
{
    const ref_ptr<Pipeline> pipeline = tracker->getPipeline();
    if (!pipeline)
        throw Exception("marker tracker is not in a pipeline");
    if (!pipeline->getBus())
        throw Exception("the pipeline of the marker tracker has no bus");
    // The command owns the tracker and a copy of the report, but holds the target weakly: a report
    // still queued when the target goes is dropped.
    pipeline->getBus()->post(
        makeCommand([target = target_, operation, tracker = ref_ptr<MarkerTracker>(tracker), info] {
            if (const ref_ptr<Callback> live = target.lock())
                ((*live).*operation)(tracker.get(), info);
        }));
}

} // namespace nqar
