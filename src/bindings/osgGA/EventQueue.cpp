/*
 * Lets scripts read and feed an OSG event queue: window, key, mouse, touch and user events, plus
 * the state and clock behind them. Most event functions come in two forms, with and without a
 * time. Without one, the queue stamps the event with its own getTime(), the seconds since its
 * start tick. Explicit times should use that same clock: if the queue started 5 seconds ago,
 * keyPress(65) is stamped about 5, and an event given the time 2.5 counts as older.
 */
#include "bindings/osgGA/Declarations.h"

#include <osg/GraphicsContext>
#include <osgGA/EventQueue>

namespace nqlua {

// The three-argument key functions reorder their arguments: keyPress(65, 97, 2.5) from a script
// becomes keyPress(65, 2.5, 97) in OSG. Numbers convert silently, so a mix-up here would still
// compile. createEvent only builds an event from the current state, held by a ref_ptr from the
// start; addEvent must queue it. addEvent and setCurrentEventState refuse nil because the queue
// later dereferences what they store. While the fixed input range is on, windowResize keeps the
// range from setMouseInputRange; otherwise a resize to 800 by 600 resets it to 0 to 800 and 0 to
// 600.
void declareEventQueue(LibraryIndex& index)
{
    using osgGA::EventQueue;
    using osgGA::GUIEventAdapter;
    using Motion = GUIEventAdapter::ScrollingMotion;
    using Phase = GUIEventAdapter::TouchPhase;
    using Q = EventQueue;

    // The events that a queue makes are queued: scripts find them there, and the functions return nothing.
    // clang-format off
    Class<EventQueue, Bases<osg::Referenced>>(index, "osgGA.EventQueue")
        .method("addEvent", &Q::addEvent, notNil("event"))
        .method("clear", &Q::clear)
        .method("empty", &Q::empty)
        .method("createEvent", [](Q& self) { return osg::ref_ptr<GUIEventAdapter>(self.createEvent()); })
        .method("getCurrentEventState", overload<>(&Q::getCurrentEventState))
        .method("setCurrentEventState", &Q::setCurrentEventState, notNil("ea"))
        .method("getTime", &Q::getTime)
        .method("getStartTick", [](const Q& self) { return Tick{self.getStartTick()}; })
        .method("setStartTick", [](Q& self, Tick tick) { self.setStartTick(tick.count); }, "tick")
        .method("getGraphicsContext", overload<>(&Q::getGraphicsContext))
        .method("setGraphicsContext", &Q::setGraphicsContext, "context")
        .method("getFirstTouchEmulatesMouse", &Q::getFirstTouchEmulatesMouse)
        .method("setFirstTouchEmulatesMouse", &Q::setFirstTouchEmulatesMouse, "b")
        .method("getUseFixedMouseInputRange", &Q::getUseFixedMouseInputRange)
        .method("setUseFixedMouseInputRange", &Q::setUseFixedMouseInputRange, "useFixedMouseInputRange")
        .method("setMouseInputRange", &Q::setMouseInputRange, "xMin", "yMin", "xMax", "yMax")
        .method("syncWindowRectangleWithGraphicsContext", &Q::syncWindowRectangleWithGraphicsContext)
        .method("closeWindow", [](Q& self) { self.closeWindow(); })
        .method("closeWindow", [](Q& self, double time) { self.closeWindow(time); }, "time")
        .method("quitApplication", [](Q& self) { self.quitApplication(); })
        .method("quitApplication", [](Q& self, double time) { self.quitApplication(time); }, "time")
        .method("frame", [](Q& self, double time) { self.frame(time); }, "time")
        .method("windowResize", [](Q& self, int x, int y, int width, int height) { self.windowResize(x, y, width, height); }, "x", "y", "width", "height")
        .method("windowResize", [](Q& self, int x, int y, int width, int height, double time) { self.windowResize(x, y, width, height, time); }, "x", "y", "width", "height", "time")
        .method("keyPress", [](Q& self, int key) { self.keyPress(key); }, "key")
        .method("keyPress", [](Q& self, int key, double time) { self.keyPress(key, time); }, "key", "time")
        .method("keyPress", [](Q& self, int key, int unmodifiedKey, double time) { self.keyPress(key, time, unmodifiedKey); }, "key", "unmodifiedKey", "time")
        .method("keyRelease", [](Q& self, int key) { self.keyRelease(key); }, "key")
        .method("keyRelease", [](Q& self, int key, double time) { self.keyRelease(key, time); }, "key", "time")
        .method("keyRelease", [](Q& self, int key, int unmodifiedKey, double time) { self.keyRelease(key, time, unmodifiedKey); }, "key", "unmodifiedKey", "time")
        .method("mouseButtonPress", [](Q& self, float x, float y, unsigned button) { self.mouseButtonPress(x, y, button); }, "x", "y", "button")
        .method("mouseButtonPress", [](Q& self, float x, float y, unsigned button, double time) { self.mouseButtonPress(x, y, button, time); }, "x", "y", "button", "time")
        .method("mouseButtonRelease", [](Q& self, float x, float y, unsigned button) { self.mouseButtonRelease(x, y, button); }, "x", "y", "button")
        .method("mouseButtonRelease", [](Q& self, float x, float y, unsigned button, double time) { self.mouseButtonRelease(x, y, button, time); }, "x", "y", "button", "time")
        .method("mouseDoubleButtonPress", [](Q& self, float x, float y, unsigned button) { self.mouseDoubleButtonPress(x, y, button); }, "x", "y", "button")
        .method("mouseDoubleButtonPress", [](Q& self, float x, float y, unsigned button, double time) { self.mouseDoubleButtonPress(x, y, button, time); }, "x", "y", "button", "time")
        .method("mouseMotion", [](Q& self, float x, float y) { self.mouseMotion(x, y); }, "x", "y")
        .method("mouseMotion", [](Q& self, float x, float y, double time) { self.mouseMotion(x, y, time); }, "x", "y", "time")
        .method("mouseScroll", [](Q& self, Motion sm) { self.mouseScroll(sm); }, "sm")
        .method("mouseScroll", [](Q& self, Motion sm, double time) { self.mouseScroll(sm, time); }, "sm", "time")
        .method("mouseScroll2D", [](Q& self, float x, float y) { self.mouseScroll2D(x, y); }, "x", "y")
        .method("mouseScroll2D", [](Q& self, float x, float y, double time) { self.mouseScroll2D(x, y, time); }, "x", "y", "time")
        .method("mouseWarped", &Q::mouseWarped, "x", "y")
        .method("userEvent", [](Q& self, osg::Referenced* userEventData) { self.userEvent(userEventData); }, "userEventData")
        .method("userEvent", [](Q& self, osg::Referenced* userEventData, double time) { self.userEvent(userEventData, time); }, "userEventData", "time")
        .method("touchBegan", overload<unsigned, Phase, float, float>(&Q::touchBegan), "id", "phase", "x", "y")
        .method("touchBegan", overload<unsigned, Phase, float, float, double>(&Q::touchBegan), "id", "phase", "x", "y", "time")
        .method("touchMoved", overload<unsigned, Phase, float, float>(&Q::touchMoved), "id", "phase", "x", "y")
        .method("touchMoved", overload<unsigned, Phase, float, float, double>(&Q::touchMoved), "id", "phase", "x", "y", "time")
        .method("touchEnded", overload<unsigned, Phase, float, float, unsigned>(&Q::touchEnded), "id", "phase", "x", "y", "tap_count")
        .method("touchEnded", overload<unsigned, Phase, float, float, unsigned, double>(&Q::touchEnded), "id", "phase", "x", "y", "tap_count", "time");
    // clang-format on
}

} // namespace nqlua
