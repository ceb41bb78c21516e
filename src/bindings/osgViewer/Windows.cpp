/*
 * Registers the osgViewer window class and its cursor enumeration with a library index, under
 * dotted names. Member functions whose signatures fit are bound by pointer. The rest go through
 * small adapters: functions that turn reference out-parameters into returned tuples, and lambdas
 * that supply an argument, change a parameter's type or call through a base class. No state is
 * kept here, so what a bound method reads or changes belongs to the window it is called on.
 */
#include "bindings/osgViewer/Declarations.h"

#include <osgViewer/GraphicsWindow>

namespace nqlua {
namespace {

using osgViewer::GraphicsWindow;

/// A window without traits has no swap group, where the library would read the traits regardless.
std::tuple<bool, GLenumValue, GLenumValue> getSwapGroup(const GraphicsWindow& self)
{
    if (!self.getTraits())
        return {false, GLenumValue{}, GLenumValue{}};
    // The library hands its results back through references, so these locals exist only to be
    // filled and then packed into the tuple.
    bool on = false;
    GLuint group = 0;
    GLuint barrier = 0;
    // This is the member function, not a recursive call to the free function of the same name,
    // since it is looked up in the window's class.
    self.getSwapGroup(on, group, barrier);
    // The order on, group, barrier matches the parameters of the bound setSwapGroup, so results
    // read here can be passed back in the same positions.
    return {on, GLenumValue{group}, GLenumValue{barrier}};
}

/// Zeros where the window reports no rectangle.
std::tuple<int, int, int, int> getWindowRectangle(GraphicsWindow& self)
{
    // The four start at zero because a window that leaves its arguments untouched would otherwise
    // have indeterminate values returned; such a window gives {0, 0, 0, 0}.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    self.getWindowRectangle(x, y, width, height);
    return {x, y, width, height};
}

// Views the window as its action adapter base, so that the request lambdas below resolve names and
// access against that interface. The calls are virtual and still reach the window's own overrides.
osgGA::GUIActionAdapter& adapter(GraphicsWindow& window)
{
    return window;
}

} // namespace

// A pointer to a member function carries no default arguments, so requestContinuousUpdate is
// registered twice: without an argument it passes true, with one it passes the caller's value. The
// empty overload<>() picks the getEventQueue that takes no parameters. setEventQueue takes a
// reference and passes its address on, so the library's setter gets no null from here.
void declareViewerWindows(LibraryIndex& index)
{
    // clang-format off
    Enum<GraphicsWindow::MouseCursor>(index, "osgViewer.GraphicsWindow.MouseCursor")
        .value("InheritCursor", GraphicsWindow::InheritCursor)
        .value("NoCursor", GraphicsWindow::NoCursor)
        .value("RightArrowCursor", GraphicsWindow::RightArrowCursor)
        .value("LeftArrowCursor", GraphicsWindow::LeftArrowCursor)
        .value("InfoCursor", GraphicsWindow::InfoCursor)
        .value("DestroyCursor", GraphicsWindow::DestroyCursor)
        .value("HelpCursor", GraphicsWindow::HelpCursor)
        .value("CycleCursor", GraphicsWindow::CycleCursor)
        .value("SprayCursor", GraphicsWindow::SprayCursor)
        .value("WaitCursor", GraphicsWindow::WaitCursor)
        .value("TextCursor", GraphicsWindow::TextCursor)
        .value("CrosshairCursor", GraphicsWindow::CrosshairCursor)
        .value("HandCursor", GraphicsWindow::HandCursor)
        .value("UpDownCursor", GraphicsWindow::UpDownCursor)
        .value("LeftRightCursor", GraphicsWindow::LeftRightCursor)
        .value("TopSideCursor", GraphicsWindow::TopSideCursor)
        .value("BottomSideCursor", GraphicsWindow::BottomSideCursor)
        .value("LeftSideCursor", GraphicsWindow::LeftSideCursor)
        .value("RightSideCursor", GraphicsWindow::RightSideCursor)
        .value("TopLeftCorner", GraphicsWindow::TopLeftCorner)
        .value("TopRightCorner", GraphicsWindow::TopRightCorner)
        .value("BottomRightCorner", GraphicsWindow::BottomRightCorner)
        .value("BottomLeftCorner", GraphicsWindow::BottomLeftCorner);

    // A window without an event queue would fail its next check for events, so it always keeps one.
    Class<GraphicsWindow, Bases<osg::GraphicsContext, osgGA::GUIActionAdapter>>(index, "osgViewer.GraphicsWindow")
        .method("checkEvents", &GraphicsWindow::checkEvents)
        .method("className", &GraphicsWindow::className)
        .method("getEventQueue", overload<>(&GraphicsWindow::getEventQueue))
        .method("getSwapGroup", getSwapGroup).listed<>()
        .method("getSyncToVBlank", &GraphicsWindow::getSyncToVBlank)
        .method("getWindowDecoration", &GraphicsWindow::getWindowDecoration)
        .method("getWindowName", &GraphicsWindow::getWindowName)
        .method("getWindowRectangle", getWindowRectangle).listed<>()
        .method("grabFocus", &GraphicsWindow::grabFocus)
        .method("grabFocusIfPointerInWindow", &GraphicsWindow::grabFocusIfPointerInWindow)
        .method("libraryName", &GraphicsWindow::libraryName)
        .method("raiseWindow", &GraphicsWindow::raiseWindow)
        .method("requestContinuousUpdate", [](GraphicsWindow& self) { adapter(self).requestContinuousUpdate(true); })
        .method("requestContinuousUpdate", [](GraphicsWindow& self, bool needed) { adapter(self).requestContinuousUpdate(needed); }, "needed")
        .method("requestRedraw", [](GraphicsWindow& self) { adapter(self).requestRedraw(); })
        .method("requestWarpPointer", [](GraphicsWindow& self, float x, float y) { adapter(self).requestWarpPointer(x, y); }, "x", "y")
        .method("setCursor", &GraphicsWindow::setCursor, "cursor")
        .method("setEventQueue", [](GraphicsWindow& self, osgGA::EventQueue& queue) { self.setEventQueue(&queue); }, "queue")
        .method("setSwapGroup", [](GraphicsWindow& self, bool on, GLenumValue group, GLenumValue barrier) { self.setSwapGroup(on, group, barrier); }, "on", "group", "barrier")
        .method("setSyncToVBlank", &GraphicsWindow::setSyncToVBlank, "on")
        .method("setWindowDecoration", &GraphicsWindow::setWindowDecoration, "wd")
        .method("setWindowDecorationImplementation", &GraphicsWindow::setWindowDecorationImplementation, "wd")
        .method("setWindowName", &GraphicsWindow::setWindowName, "name")
        .method("setWindowRectangle", &GraphicsWindow::setWindowRectangle, "x", "y", "width", "height")
        .method("setWindowRectangleImplementation", &GraphicsWindow::setWindowRectangleImplementation, "x", "y", "width", "height")
        .method("useCursor", &GraphicsWindow::useCursor, "cursorOn")
        .method("valid", &GraphicsWindow::valid);
    // clang-format on
}

} // namespace nqlua
