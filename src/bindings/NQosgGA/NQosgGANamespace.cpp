/*
 * Connects mouse picking to Lua: a script sets up a PickHandler, registers observers with it, and
 * gives each observer separate functions for click, move, double click and frame. A notification
 * travels from the virtual method through notify to the matching function, whose answer goes back
 * as a bool. The setters and resetters that scripts see are template instances, one per
 * notification, which end in the same callback table.
 */
#include "bindings/NQosgGA/NQosgGANamespace.h"

#include "bindings/osgGA/Conversions.h"
#include "bindings/osgUtil/IntersectionVisitorBinding.h"
#include "lua/Declare.h"
#include "scene/media/PickHandler.h"

namespace nqlua {
namespace {

using NQosgGA::PickHandler;
using Observer = PickHandler::Observer;

/// Answers each notification with its function's result, f(node), or false without one.
class LuaPickHandlerObserver : public Observer {
public:
    // The values index callbacks_, and count, being last, gives its size: Click is 0, Frame is 3,
    // count is 4. Add a new notification before count, or the array will have no slot for it.
    enum Notification { Click, Move, DoubleClick, Frame, count };

    using Observer::onClick;
    using Observer::onDoubleClick;
    using Observer::onFrame;
    using Observer::onMove;

    // Overriding a name hides the base's other overloads of it, so the using-declarations above
    // keep those callable on this class.
    bool onClick(osg::Node* node) override { return notify(Click, node); }
    bool onMove(osg::Node* node) override { return notify(Move, node); }
    bool onDoubleClick(osg::Node* node) override { return notify(DoubleClick, node); }
    bool onFrame(osg::Node* node) override { return notify(Frame, node); }

    // A null function empties the slot, and notify then answers false for it.
    void setCallback(Notification which, std::shared_ptr<Callback> function)
    {
        callbacks_[which] = std::move(function);
    }

private:
    // With no function set, the && stops before the call. Otherwise callFor<bool> gives an
    // optional, and an empty one counts as false. So a stored true yields true, while a stored
    // false, an empty result and a missing function all yield false.
    bool notify(Notification which, osg::Node* node) const
    {
        // Holding a second reference keeps the function alive while it runs, even if it clears or
        // replaces its own slot.
        const std::shared_ptr<Callback> function = callbacks_[which]; // The function may replace itself.
        return function && function->callFor<bool>(node).value_or(false);
    }

    // One slot per notification; all start out null.
    std::array<std::shared_ptr<Callback>, count> callbacks_;
};

// The notification is a template argument so that each instance, such as setCallback<Lua::Click>,
// is an ordinary function of self and cb that can be bound without a lambda.
template <LuaPickHandlerObserver::Notification which>
void setCallback(Observer& self, std::shared_ptr<Callback> cb)
{
    auto* observer = dynamic_cast<LuaPickHandlerObserver*>(&self);
    // The pointer is null for an observer of another C++ class, and the next line dereferences it,
    // so the check has to come first.
    require(observer != nullptr, "self was not made by a script");
    observer->setCallback(which, std::move(cb));
}

template <LuaPickHandlerObserver::Notification which>
void resetCallback(Observer& self)
{
    setCallback<which>(self, nullptr);
}

void declareNQosgGA(LibraryIndex& index)
{
    using Lua = LuaPickHandlerObserver;

    // clang-format off
    Enum<PickHandler::EventValues>(index, "NQosgGA.PickHandler.EventValues")
        .value("EVENT_CLICK", PickHandler::EVENT_CLICK)
        .value("EVENT_DOUBLECLICK", PickHandler::EVENT_DOUBLECLICK)
        .value("EVENT_MOVE", PickHandler::EVENT_MOVE)
        .value("EVENT_FRAME", PickHandler::EVENT_FRAME)
        .value("EVENT_ALL", PickHandler::EVENT_ALL)
        .alsoUnderOwnName();

    ScopedEnum<PickHandler::PickMode>(index, "NQosgGA.PickHandler.PickMode")
        .value("ALL", PickHandler::PickMode::ALL)
        .value("NEAREST", PickHandler::PickMode::NEAREST)
        .value("NEAREST_RENDERBIN", PickHandler::PickMode::NEAREST_RENDERBIN);

    // These lambdas fix the osg::Node* overload of each method. The calls are virtual, so a script
    // that calls onClick on its own observer runs the function it set there.
    Class<Observer>(index, "NQosgGA.PickHandler.Observer")
        .factory([] { return new LuaPickHandlerObserver; })
        .method("onClick", [](Observer& self, osg::Node* aNode) { return self.onClick(aNode); }, "aNode")
        .method("onDoubleClick", [](Observer& self, osg::Node* aNode) { return self.onDoubleClick(aNode); }, "aNode")
        .method("onFrame", [](Observer& self, osg::Node* aNode) { return self.onFrame(aNode); }, "aNode")
        .method("onMove", [](Observer& self, osg::Node* aNode) { return self.onMove(aNode); }, "aNode")
        .method("setOnClickCb", setCallback<Lua::Click>, "cb")
        .method("setOnDoubleClickCb", setCallback<Lua::DoubleClick>, "cb")
        .method("setOnFrameCb", setCallback<Lua::Frame>, "cb")
        .method("setOnMoveCb", setCallback<Lua::Move>, "cb")
        .method("resetOnClickCb", resetCallback<Lua::Click>)
        .method("resetOnDoubleClickCb", resetCallback<Lua::DoubleClick>)
        .method("resetOnFrameCb", resetCallback<Lua::Frame>)
        .method("resetOnMoveCb", resetCallback<Lua::Move>);

    // The one-argument registerObserver leaves the priority to the C++ default. unregisterObserver
    // has two real overloads instead, so both are picked by signature.
    Class<PickHandler, Bases<osgGA::GUIEventHandler>>(index, "NQosgGA.PickHandler")
        .constructor<>()
        .constructor<unsigned>("aEventsMask")
        .method("getEventsMask", &PickHandler::getEventsMask)
        .method("setEventsMask", &PickHandler::setEventsMask, "aEvents")
        .method("setPickMode", &PickHandler::setPickMode, "aPickMode")
        .method("intersectionVisitor", &PickHandler::intersectionVisitor)
        .method("registerObserver", [](PickHandler& self, Observer* aObs) { self.registerObserver(aObs); }, "aObs")
        .method("registerObserver", &PickHandler::registerObserver, "aObs", "priority")
        .method("unregisterObserver", overload<Observer*>(&PickHandler::unregisterObserver), "aObs")
        .method("unregisterObserver", overload<Observer*, int>(&PickHandler::unregisterObserver), "aObs", "priority");
    // clang-format on
}

} // namespace

void registerNQosgGANamespace(LibraryIndex& index)
{
    // The intersection visitor's declarations go in as well, since PickHandler's
    // intersectionVisitor hands scripts an object of that kind.
    index.include<declareIntersectionVisitor, declareNQosgGA>();
}

} // namespace nqlua
