/*
 * Builds the cameras, detector and tracker from the configuration, puts them into a pipeline and
 * links them there. The calls must come in the order configure(), addToPipeline(), start(), since
 * the later two use the parts that the first makes and start() finds the pipeline through the
 * tracker. Once linked, frames go from the inputs to the detector's listener, and detections from
 * there to the tracker's callback.
 */
#include "nqar2/MarkerPipeline.h"
#include "nqar2/SimpleMarkerTracker.h"
#include "nqar2/TypeRegistry.h"
#include "nqar2/base/Exception.h"
#include "nqxml/Node.h"

#include <cmath>
#include <future>
#include <numbers>

namespace nqar {
namespace {

/// The focal length, normalised by the width, of a view 72 degrees wide.
const double defaultFocalLength = 1 / std::tan(std::numbers::pi / 5);

} // namespace

void MarkerPipeline::configure(const nqxml::Node& markers, const std::vector<ref_ptr<VideoInput>>& external,
                               FileLoader* loader)
{
    markers.checkName("markers");
    cameraSetup_ = CameraSetup::create(markers, external, loader);
    if (cameraSetup_->getNumCameras() == 0)
        throw Exception("no cameras defined");

    for (const nqxml::Node& element : markers.childElements()) {
        const std::string name = element.getName();
        if (name == "detector") {
            // The member outlives the call, so a second configure() with a detector element on the
            // same object also ends here.
            if (detector_)
                throw Exception("detector was defined at least twice");
            detector_ = createDetector(element, loader);
        } else if (name == "tracker") {
            const auto type = nqxml::getAttribute(element, "type");
            if (type != "simple")
                throw Exception("unknown tracker type '" + type + "' specified!");
            // Each tracker element starts from a new tracker, so delays set by an earlier one do
            // not carry over.
            ref_ptr<SimpleMarkerTracker> tracker(new SimpleMarkerTracker);
            if (const auto delays = element.childElements("delays")) {
                // A presence of zero or less reports a marker in the first frame that shows it.
                tracker->setMinPresence(nqxml::getNumber(*delays, "min_presence"));
                tracker->setMaxAbsence(nqxml::getNumber(*delays, "max_absence", nqxml::nonNegative));
            }
            tracker_ = tracker;
        }
    }
    if (!tracker_)
        tracker_ = new SimpleMarkerTracker;
    if (!detector_)
        throw Exception("no detector defined");
    // Handed over after the loop, so the order of the elements does not matter and the tracker
    // that counts gets it.
    tracker_->setCameraSetup(cameraSetup_);
    detector_->setCameraSetup(cameraSetup_);
}

void MarkerPipeline::addToPipeline(const ref_ptr<Pipeline>& pipeline)
{
    pipeline->addElement(tracker_);
    pipeline->addElement(detector_);
    for (std::size_t index = 0; index < cameraSetup_->getNumCameras(); ++index)
        pipeline->addElement(cameraSetup_->getCamera(index).input);
}

void MarkerPipeline::start()
{
    const ref_ptr<Pipeline> pipeline = tracker_->getPipeline();
    if (!pipeline)
        throw Exception("cannot start MarkerPipeline because it was not added to pipeline, please call "
                        "addToPipeline() first.");
    // Shared with the command, because get() may return here while set_value() is still finishing
    // on the other thread.
    auto done = std::make_shared<std::promise<void>>();
    auto connected = done->get_future();
    pipeline->post(makeCommand([self = ref_ptr<MarkerPipeline>(this), done] {
        try {
            self->connect();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    }));
    connected.get();
}

void MarkerPipeline::connect()
{
    // Linked before any input starts, so that detections from the first frame on reach the
    // tracker.
    detector_->addCallback(tracker_->getDetectorCallback());
    for (std::size_t index = 0; index < cameraSetup_->getNumCameras(); ++index) {
        CameraSetup::Camera& camera = cameraSetup_->getCamera(index);
        camera.input->addListener(detector_->getListener());
        camera.input->start();
        const bool streamExists =
            camera.stream >= 0 && static_cast<std::size_t>(camera.stream) < camera.input->getNumStreams();
        // Pose solving and the view set-up need the stream, whether or not the focal lengths are given.
        if (!streamExists)
            throw Exception("Cannot init marker's pipeline: Bad stream number or streamInfo");
        // Configured focal lengths count only as a pair: if either is open, both are replaced
        // below.
        if (camera.intrinsic(0, 0) > 0 && camera.intrinsic(1, 1) > 0)
            continue;
        const VideoInput::StreamInfo info = camera.input->getStreamInfo(camera.stream);
        if (info.fx > 0 && info.fy > 0) {
            camera.intrinsic(0, 0) = info.fx;
            camera.intrinsic(1, 1) = info.fy;
        } else {
            camera.intrinsic(0, 0) = defaultFocalLength;
            // Normalised by the height, for square pixels: at 640 by 480, 1.376 * 640 / 480 is
            // about 1.835, and both 1.376 * 640 and 1.835 * 480 give about 881 pixels.
            camera.intrinsic(1, 1) = defaultFocalLength * info.width / info.height;
        }
    }
}

} // namespace nqar
