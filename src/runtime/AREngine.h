#pragma once

#include "nqar2/MarkerSystem.h"

#include <osg/Camera>
#include <osg/Group>
#include <osg/NodeCallback>
#include <osg/observer_ptr>
#include <osgGA/GUIEventHandler>

#include <list>
#include <memory>

namespace nqxml {
class Node;
}

namespace nqi {

/// The AR front of one package: its scene root with the models root under it, the camera it drives, and the marker
/// system that tracks the package's markers and reports to the registered handler constructors.
///
/// Held by std::shared_ptr; everything, destruction included, happens on the render thread.
class AREngine {
public:
    enum EventType {
        VISIBLE_MARKERS_CHANGED = 0, ///< Never sent.
        CAMERA_OFF = 1,              ///< Never sent.
        FRAME = 2,                   ///< Sent by update(), once a frame.
    };

    /// A listener of the per-frame event.
    class EventsHandler {
    public:
        virtual ~EventsHandler() = default;

        /// True when the event was handled, so that no later handler gets it.
        virtual bool handleEvent(int eventType) = 0;
    };

    /// Keeps the projection in step with the window's shape; it sees every event and consumes none. It outlives the
    /// engine harmlessly.
    class ResizeHandler : public osgGA::GUIEventHandler {
    public:
        explicit ResizeHandler(AREngine* engine) : engine_(engine) {}

        bool handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& actions) override;

    private:
        friend class AREngine;
        AREngine* engine_; ///< Null once the engine is gone.
    };

    /// Left, bottom, right, top, in units of the camera's calibrated half field of view.
    struct Rectangle {
        double left = -1, bottom = -1, right = 1, top = 1;
    };

    AREngine();
    ~AREngine();

    AREngine(const AREngine&) = delete;
    AREngine& operator=(const AREngine&) = delete;

    /// Sets the camera's view and projection (a null camera is left alone, then and later) and starts the marker
    /// system on the input, which creates the markers' handlers and so runs the package's scripts. The loader must
    /// outlive this call only. Throws what the configuration, the marker system and the scripts throw.
    void init(const nqxml::Node& markers, const nqar::ref_ptr<nqar::VideoInput>& input, nqar::FileLoader* loader,
              osg::Camera* camera);

    /// Delivers the marker reports of the frame, then the per-frame event. Throws what an events handler throws.
    void update();

    /// Width over height of the window: the camera picture keeps its shape and covers the window. A ratio that is
    /// no positive finite number leaves the projection alone.
    void setScreenRatio(double ratio);

    /// Sets the projection for that rectangle; without a camera, once it is gone, or before init(), it does nothing.
    void adjustToViewport(const Rectangle& rectangle);

    /// Must come before init(). A later constructor replaces an earlier one for the same handler type.
    void addHandlerConstructor(std::shared_ptr<nqar::HandlerConstructor> constructor);

    /// The handler is called while it exists, in the order of adding; a handler added twice is called twice.
    void addEventsHandler(std::weak_ptr<EventsHandler> handler);

    osg::Group* getSceneRoot() const { return sceneRoot_.get(); }
    osg::Group* getModelsRoot() const { return modelsRoot_.get(); }
    ResizeHandler* getResizeHandler() const { return resizeHandler_.get(); }

    /// The appearances found and not yet lost.
    int getVisibleMarkers() const { return *visibleMarkers_; }

    const Rectangle& getViewport() const { return viewport_; }
    double getNear() const { return near_; }
    double getFar() const { return far_; }

private:
    class CountingConstructor;

    void readViewSettings(const nqxml::Node& markers, double cameraRatio);

    osg::ref_ptr<osg::Group> sceneRoot_;
    /// Watched only: the camera shows the scene that holds the engine's node, so a reference would be a cycle.
    osg::observer_ptr<osg::Camera> camera_;
    osg::ref_ptr<osg::Group> modelsRoot_;
    double near_ = 0.01f; ///< Widened from single precision, as stored configurations expect.
    double far_ = 10.0;
    Rectangle viewport_;
    osg::ref_ptr<ResizeHandler> resizeHandler_;
    std::list<std::shared_ptr<nqar::HandlerConstructor>> handlerConstructors_;
    std::list<std::unique_ptr<CountingConstructor>> countingConstructors_;
    nqar::HandlerConstructors handlerRegistry_;
    std::list<std::weak_ptr<EventsHandler>> eventsHandlers_;
    std::shared_ptr<int> visibleMarkers_ = std::make_shared<int>(0); ///< Shared with the appearances that count.
    double noMarkersDelay_ = 0;                                      ///< Read and kept; nothing depends on it.
    nqar::ref_ptr<nqar::MarkerSystem> markerSystem_;
};

/// Runs the engine once a frame as the update callback of the package's node. The standard exceptions of a frame are
/// dropped: the next frame runs normally.
class AREngineEnergy : public osg::NodeCallback {
public:
    explicit AREngineEnergy(std::shared_ptr<AREngine> engine) : engine_(std::move(engine)) {}

    void operator()(osg::Node* node, osg::NodeVisitor* visitor) override;

private:
    std::shared_ptr<AREngine> engine_;
};

} // namespace nqi
