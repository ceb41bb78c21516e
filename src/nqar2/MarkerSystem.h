#pragma once

#include "nqar2/MarkerHandler.h"
#include "nqar2/MarkerPipeline.h"

#include <cstdint>
#include <map>

namespace nqar {

/// The marker engine of one package: it reads the AR configuration's "markers" element, runs the detection on
/// threads of its own, and delivers found, moved and lost reports to the marker handlers, only from update().
///
/// Construct, update and destroy it on one thread (the render thread). Its destruction returns once its threads have
/// ended.
class MarkerSystem : public Referenced {
public:
    /// The external input, when given, is the input "ext_0"; a null loader means the plain file system; a null bus
    /// makes the system keep one of its own. Unless `suppressStart`, it returns once the cameras deliver to the
    /// detector. Throws what the configuration and the start throw.
    MarkerSystem(const nqxml::Node& markers, const HandlerConstructors& constructors,
                 const ref_ptr<VideoInput>& external, FileLoader* loader = nullptr, ref_ptr<Bus> bus = {},
                 bool suppressStart = false);
    ~MarkerSystem() override;

    /// Delivers the reports queued since the last call, in order; does nothing with a bus handed in. Always true.
    bool update();

    /// The input of camera 0; throws nqar::Exception "MarkerSystem: No video input!" without one.
    ref_ptr<VideoInput> getVideoInput() const;

    const ref_ptr<MarkerPipeline>& getMarkerPipeline() const { return markerPipeline_; }

private:
    class TrackerCallback;

    void readMap(const nqxml::Node& markers, const HandlerConstructors& constructors);
    void found(const MarkerTracker::MarkerInfo& info);
    void updated(const MarkerTracker::MarkerInfo& info);
    void lost(const MarkerTracker::MarkerInfo& info);

    ref_ptr<BusManual> ownBus_;
    ref_ptr<Bus> bus_;
    ref_ptr<Pipeline> pipeline_;
    ref_ptr<MarkerPipeline> markerPipeline_;
    std::map<int, ref_ptr<MarkerHandler>> handlers_;
    std::map<std::int64_t, ref_ptr<InstanceHandler>> instances_;
    ref_ptr<MarkerTracker::Forwarder> forwarder_;
    ref_ptr<TrackerCallback> trackerCallback_;
};

} // namespace nqar
