#include "bindings/osgViewer/Declarations.h"

#include <osg/DisplaySettings>
#include <osg/Light>
#include <osgGA/CameraManipulator>
#include <osgGA/EventQueue>
#include <osgViewer/Scene>
#include <osgViewer/View>
#include <osgViewer/ViewerBase>

#include <algorithm>

namespace nqlua {
namespace {

using osgGA::EventHandler;
using osgViewer::View;

/// Takes the place of a removed handler: the library walks its list of handlers while a handler runs, so the
/// list keeps its length until a new handler takes the place.
EventHandler* vacancy()
{
    static const osg::ref_ptr<EventHandler> handler = new osgGA::GUIEventHandler;
    return handler.get();
}

void addEventHandler(View& self, EventHandler& eventHandler)
{
    View::EventHandlers& handlers = self.getEventHandlers();
    if (std::find(handlers.begin(), handlers.end(), &eventHandler) != handlers.end())
        return;
    const auto place = std::find(handlers.begin(), handlers.end(), vacancy());
    if (place == handlers.end())
        self.addEventHandler(&eventHandler);
    else
        *place = &eventHandler;
}

void removeEventHandler(View& self, EventHandler* eventHandler)
{
    View::EventHandlers& handlers = self.getEventHandlers();
    const auto place = std::find(handlers.begin(), handlers.end(), eventHandler);
    if (eventHandler && place != handlers.end())
        *place = vacancy();
}

/// An empty scene for a view that has given its own away.
class EmptyScene : public osgViewer::Scene {};

/// The library leaves the view that it took from without scene, camera, frame stamp or event queue, and fails on
/// the next call that needs one; the view gets new ones and stays usable.
void take(View& self, osg::View& view)
{
    if (&view == &self)
        return;
    self.take(view);
    if (!view.getCamera())
        view.setCamera(new osg::Camera);
    if (!view.getFrameStamp())
        view.setFrameStamp(new osg::FrameStamp);
    auto* emptied = dynamic_cast<View*>(&view);
    if (!emptied)
        return;
    if (!emptied->getEventQueue())
        emptied->setEventQueue(new osgGA::EventQueue);
    struct Access : View {
        static osg::ref_ptr<osgViewer::Scene>& scene(View& of) { return of.*(&Access::_scene); }
    };
    if (!Access::scene(*emptied))
        Access::scene(*emptied) = new EmptyScene;
}

} // namespace

void declareViewerViews(LibraryIndex& index)
{
    // clang-format off
    // A null handler or event queue would fail the next event traversal, so neither takes nil.
    Class<View, Bases<osg::View, osgGA::GUIActionAdapter>>(index, "osgViewer.View")
        .constructor<>()
        .method("addEventHandler", addEventHandler, "eventHandler")
        .method("apply", [](View& self, osgViewer::ViewConfig* config) { self.apply(config); }, "config")
        .method("assignSceneDataToCameras", &View::assignSceneDataToCameras)
        .method("containsCamera", [](const View& self, const osg::Camera* camera) { return self.containsCamera(camera); }, "camera")
        .method("getCameraManipulator", overload<>(&View::getCameraManipulator))
        .method("getDisplaySettings", overload<>(&View::getDisplaySettings))
        .method("getEventQueue", overload<>(&View::getEventQueue))
        .method("getLight", overload<>(&View::getLight))
        .method("getLastAppliedViewConfig", overload<>(&View::getLastAppliedViewConfig))
        .method("getScene", overload<>(&View::getScene))
        .method("getSceneData", overload<>(&View::getSceneData))
        .method("getStartTick", [](const View& self) { return Tick{self.getStartTick()}; })
        .method("getViewerBase", [](View& self) { return self.getViewerBase(); })
        .method("home", &View::home)
        .method("init", &View::init)
        .method("removeEventHandler", removeEventHandler, "eventHandler")
        .method("requestContinuousUpdate", &View::requestContinuousUpdate, "needed")
        .method("requestRedraw", &View::requestRedraw)
        .method("requestWarpPointer", &View::requestWarpPointer, "x", "y")
        .method("setCameraManipulator", [](View& self, osgGA::CameraManipulator* manipulator) { self.setCameraManipulator(manipulator, true); }, "manipulator")
        .method("setDisplaySettings", [](View& self, osg::DisplaySettings* ds) { self.setDisplaySettings(ds); }, "ds")
        .method("setEventQueue", [](View& self, osgGA::EventQueue& queue) { self.setEventQueue(&queue); }, "queue")
        .method("setLight", [](View& self, osg::Light* light) { self.setLight(light); }, "light")
        .method("setSceneData", [](View& self, osg::Node* node) { self.setSceneData(node); }, "node")
        .method("setStartTick", [](View& self, Tick tick) { self.setStartTick(tick.count); }, "tick")
        .method("setUpViewAcrossAllScreens", &View::setUpViewAcrossAllScreens)
        .method("setUpViewInWindow", [](View& self, int x, int y, int width, int height) { self.setUpViewInWindow(x, y, width, height, 0); }, "x", "y", "width", "height")
        .method("setUpViewInWindow", &View::setUpViewInWindow, "x", "y", "width", "height", "screenNum")
        .method("setUpViewOnSingleScreen", [](View& self) { self.setUpViewOnSingleScreen(0); })
        .method("setUpViewOnSingleScreen", &View::setUpViewOnSingleScreen, "screenNum")
        .method("take", take, nilIsNoMatch("view"));
    // clang-format on
}

} // namespace nqlua
