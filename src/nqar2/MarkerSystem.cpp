#include "nqar2/MarkerSystem.h"
#include "nqar2/Clock.h"
#include "nqar2/base/Exception.h"
#include "nqxml/Node.h"

namespace nqar {
namespace {

/// How often the tracker is asked to end what a camera that stopped no longer shows, in seconds: a small part of
/// any absence delay worth setting.
constexpr double expiryInterval = 0.05;

} // namespace

void addHandlerConstructor(HandlerConstructors& constructors, HandlerConstructor* constructor)
{
    for (const std::string& type : constructor->getTypes())
        constructors[type] = constructor;
}

/// Receives the tracker's reports when the bus is dispatched.
class MarkerSystem::TrackerCallback : public MarkerTracker::Callback {
public:
    explicit TrackerCallback(MarkerSystem* system) : system_(system) {}

    void found(MarkerTracker*, const MarkerTracker::MarkerInfo& info) override { system_->found(info); }
    void updated(MarkerTracker*, const MarkerTracker::MarkerInfo& info) override { system_->updated(info); }
    void lost(MarkerTracker*, const MarkerTracker::MarkerInfo& info) override { system_->lost(info); }

private:
    MarkerSystem* system_; // Owns this callback, which queued reports reach only by weak reference.
};

MarkerSystem::MarkerSystem(const nqxml::Node& markers, const HandlerConstructors& constructors,
                           const ref_ptr<VideoInput>& external, FileLoader* loader, ref_ptr<Bus> bus,
                           bool suppressStart)
{
    if (!bus)
        bus = ownBus_ = new BusManual;
    bus_ = bus;
    pipeline_ = new Pipeline(bus_);

    std::vector<ref_ptr<VideoInput>> externalInputs;
    if (external)
        externalInputs.push_back(external);
    markerPipeline_ = new MarkerPipeline;
    markerPipeline_->configure(markers, externalInputs, loader);
    readMap(markers, constructors);
    markerPipeline_->addToPipeline(pipeline_);

    trackerCallback_ = new TrackerCallback(this);
    forwarder_ = new MarkerTracker::Forwarder(trackerCallback_);
    pipeline_->post(makeCommand(
        [tracker = markerPipeline_->getTracker(), forwarder = forwarder_] { tracker->addCallback(forwarder); }));
    if (!suppressStart)
        markerPipeline_->start();
    // A camera that stops delivers no frame in which the tracker could miss its markers.
    pipeline_->addTimer(expiryInterval, [tracker = markerPipeline_->getTracker(),
                                         detector = observer_ptr<Detector>(markerPipeline_->getDetector())] {
        const double now = getTime();
        const ref_ptr<Detector> live = detector.lock();
        if (tracker && live)
            tracker->expire(live->idleTime(now));
    });
}

MarkerSystem::~MarkerSystem()
{
    trackerCallback_.reset();
    forwarder_.reset();
    instances_.clear();
    handlers_.clear();
    // The threads end before the parts that they use go, so that none of those is released on them: the detection
    // first, then the thread that forwards the camera frames to it.
    markerPipeline_->getDetector()->stopDetection();
    pipeline_.reset();
    markerPipeline_.reset();
}

void MarkerSystem::readMap(const nqxml::Node& markers, const HandlerConstructors& constructors)
{
    const auto map = markers.childElements("map");
    if (!map)
        return;
    for (const nqxml::Node& marker : map->childElements("marker")) {
        const int id = nqxml::getNumber<int>(marker, "id");
        const auto element = marker.childElements("handler");
        if (!element)
            continue;
        if (element->getName() != "handler")
            throw Exception("Expected 'handler' node, got '" + element->getName() + "'");
        const auto type = nqxml::getAttribute(*element, "type");
        const auto constructor = constructors.find(type);
        if (constructor == constructors.end() || !constructor->second)
            throw Exception("Unknown handler type `" + type + "'");
        const ref_ptr<MarkerHandler> handler(constructor->second->create(*element));
        if (handler)
            handlers_.emplace(id, handler); // A repeated id keeps the first marker's handler.
    }
}

bool MarkerSystem::update()
{
    if (ownBus_)
        ownBus_->dispatch();
    return true;
}

ref_ptr<VideoInput> MarkerSystem::getVideoInput() const
{
    const ref_ptr<CameraSetup>& setup = markerPipeline_->getCameraSetup();
    if (!setup || setup->getNumCameras() == 0)
        throw Exception("MarkerSystem: No video input!");
    return setup->getCamera(0).input;
}

void MarkerSystem::found(const MarkerTracker::MarkerInfo& info)
{
    const auto handler = handlers_.find(info.id);
    if (handler == handlers_.end())
        return;
    const ref_ptr<InstanceHandler> instance = handler->second->createInstance(info.id);
    if (!instance)
        return;
    instances_.emplace(info.instance, instance);
    instance->update(info.position.data(), info.rotation.data());
}

void MarkerSystem::updated(const MarkerTracker::MarkerInfo& info)
{
    if (const auto instance = instances_.find(info.instance); instance != instances_.end())
        instance->second->update(info.position.data(), info.rotation.data());
}

void MarkerSystem::lost(const MarkerTracker::MarkerInfo& info)
{
    const auto instance = instances_.find(info.instance);
    if (instance == instances_.end())
        return;
    const ref_ptr<InstanceHandler> handler = instance->second;
    instances_.erase(instance);
    handler->lost();
}

} // namespace nqar
