#pragma once

#include "nqar2/CameraSetup.h"
#include "nqar2/Detector.h"
#include "nqar2/MarkerTracker.h"

namespace nqxml {
class Node;
}

namespace nqar {

class FileLoader;

/// The working parts of the marker engine: the cameras, the one detector and the one tracker.
/// Configured, added and started on the constructing thread; connected on the pipeline's thread.
class MarkerPipeline : public Referenced {
public:
    /// Reads the "markers" element: cameras, "detector" (exactly one) and "tracker" (the last counts).
    void configure(const nqxml::Node& markers, const std::vector<ref_ptr<VideoInput>>& external, FileLoader* loader);

    /// The tracker, the detector and every camera's input become members of the pipeline.
    void addToPipeline(const ref_ptr<Pipeline>& pipeline);

    /// Connects the detector to the tracker and the inputs to the detector, starts the inputs and fills in open
    /// focal lengths, on the pipeline's thread; waits for it and throws what it threw.
    void start();

    const ref_ptr<CameraSetup>& getCameraSetup() const { return cameraSetup_; }
    const ref_ptr<Detector>& getDetector() const { return detector_; }
    const ref_ptr<MarkerTracker>& getTracker() const { return tracker_; }

private:
    void connect();

    ref_ptr<Detector> detector_;
    ref_ptr<MarkerTracker> tracker_;
    ref_ptr<CameraSetup> cameraSetup_;
};

} // namespace nqar
