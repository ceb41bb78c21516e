// Real events through a viewer's event traversal reach what scripts made of the input bindings.

#include "bindings/osgGA/Conversions.h"
#include "lua/Error.h"
#include "lua/VM.h"
#include "packages/InplaceArchive.h"
#include "runtime/LuaContext.h"

#include "support/OffscreenViewer.h"
#include "support/Scripts.h"
#include <gmock/gmock.h>
#include <osg/Geode>
#include <osg/ShapeDrawable>

#include <osgViewer/View>

namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

/// A viewer of 64 by 64 pixels on a box named "box" in its upper half, whose events count pixels from the lower
/// left; and a package VM that knows the scene's root as "root".
class EventTraversal : public testing::Test {
protected:
    EventTraversal()
    {
        auto* box = new osg::Geode;
        box->setName("box");
        // The box spans y from 0 to 1, above the middle of the view: a click at 50 of 64 pixels
        // falls on it, and one at 10 passes below it.
        box->addDrawable(new osg::ShapeDrawable(new osg::Box({0, 0.5f, -10}, 4, 1, 1)));
        root->addChild(box);

        osgGA::GUIEventAdapter& state = *viewer.viewer().getEventQueue()->getCurrentEventState();
        // Were y to grow downwards, a click at 50 would count as one in the lower half and miss
        // the box.
        state.setMouseYOrientation(osgGA::GUIEventAdapter::Y_INCREASING_UPWARDS);
        state.setInputRange(0, 0, size, size);

        const boost::intrusive_ptr<nqi::InplaceArchive> package = new nqi::InplaceArchive;
        nqi::NQILuaContext(package, nullptr, -1, nullptr, nqi::BasicLuaContext::PACKAGE_SCRIPT).setup(*vm);
        // toLua leaves the value on the Lua stack, and lua_setglobal takes it off again.
        nqlua::toLua(vm->state(), root.get());
        lua_setglobal(vm->state(), "root");
    }

    void run(const std::string& source) const { test::run(*vm, source); }
    std::string evaluate(const std::string& expression) const { return test::evaluate(*vm, expression); }

    /// At the time 0, which no frame has passed.
    void click(float x, float y)
    {
        viewer.viewer().getEventQueue()->mouseButtonPress(x, y, 1, 0);
        viewer.viewer().getEventQueue()->mouseButtonRelease(x, y, 1, 0);
        // Both events wait in the queue until this frame, which adds an event of its own, so a
        // handler on the root is called three times for each click.
        viewer.frame();
    }

    static constexpr int size = 64;
    // Members are made in this order: the viewer needs the root in its initialiser. They end in
    // reverse, so the fixture lets go of the VM before the viewer and the scene.
    osg::ref_ptr<osg::Group> root = new osg::Group;
    test::OffscreenViewer viewer{test::Pipeline::fixedFunction, size, size, root};
    std::shared_ptr<nqlua::VM> vm = nqlua::makeVM();
};

// The handlers run in the order in which they were added. The first gets no arguments beyond the
// event and the adapter, hence the count 0; the one made with true also gets the object and the
// visitor. The first answers true to the press alone, so the second finds the press handled and
// the release not.
TEST_F(EventTraversal, AClickReachesTheScriptsHandlersAndPickObserver)
{
    run(R"(
        local E = osgGA.GUIEventAdapter
        log = {}
        root:addEventCallback(osgGA.GUIEventHandler(function(ea, aa, ...)
            if ea:getEventType() == E.RELEASE then log[#log + 1] = ("short %d %d %d"):format(ea:getX(), ea:getY(), select("#", ...)) end
            return ea:getEventType() == E.PUSH
        end))
        root:addEventCallback(osgGA.GUIEventHandler(function(ea, aa, object, visitor)
            if ea:getEventType() ~= E.FRAME then
                log[#log + 1] = ("full %s %s %s"):format(tostring(ea:getHandled()), object:getName(), visitor:className())
            end
            return false
        end, true))
        root:addEventCallback(osgGA.EventHandler(function(event, object, visitor)
            if event:asGUIEventAdapter():getEventType() == E.RELEASE then log[#log + 1] = "plain " .. event:className() end
            return false
        end))
        root:setName("root")
        local picker = NQosgGA.PickHandler()
        local observer = NQosgGA.PickHandler.Observer()
        observer:setOnClickCb(function(node) log[#log + 1] = "picked " .. node:getName() return true end)
        picker:registerObserver(observer)
        root:addEventCallback(picker)
    )");
    click(30, 50);
    click(30, 10);
    // For each click the press logs only "full true", and the release logs the rest. The second
    // click misses the box, so no "picked" follows it.
    EXPECT_EQ(
        evaluate("table.concat(log, ', ')"),
        "full true root EventVisitor, short 30 50 0, full false root EventVisitor, plain GUIEventAdapter, picked box, "
        "full true root EventVisitor, short 30 10 0, full false root EventVisitor, plain GUIEventAdapter");
}

TEST_F(EventTraversal, AFailingHandlerThrowsOutOfTheTraversal)
{
    for (const auto& [body, message] : {std::pair{"error('broken')", "test:1: broken"},
                                        std::pair{"return nil", "Function returned a value of unexpected type"}}) {
        SCOPED_TRACE(body);
        root->setEventCallback(nullptr);
        run(std::string("root:setEventCallback(osgGA.GUIEventHandler(function() ") + body + " end))");
        // The handler runs inside viewer.frame(), so its error has to pass through the whole event
        // traversal to get here.
        EXPECT_THAT([&] { click(30, 50); }, ThrowsMessage<nqlua::Error>(HasSubstr(message)));
    }
}

TEST_F(EventTraversal, AHandlerOfAClosedVmAnswersFalse)
{
    run("root:setEventCallback(osgGA.GUIEventHandler(function(ea) calls = (calls or 0) + 1 return true end))");
    click(30, 50);
    EXPECT_EQ(evaluate("calls"), "3"); // The press, the release and the frame.
    // The callback stays on the root, so the next click still calls it. From here on run() and
    // evaluate() must not be used, as both dereference vm.
    vm.reset();
    EXPECT_NO_THROW(click(30, 50));
    // The handler was not taken off the root when its VM went.
    EXPECT_NE(root->getEventCallback(), nullptr);
}

TEST_F(EventTraversal, ScriptsQueueEventsInTheirOwnOrderOfArguments)
{
    nqlua::toLua(vm->state(), viewer.viewer().getEventQueue());
    lua_setglobal(vm->state(), "queue");
    // Asking twice for the current state gives the same object, while createEvent() makes a new
    // one each time. The state stores x as a float, so 0.1 comes back as 0.10000000149011612.
    run(R"(
        local E = osgGA.GUIEventAdapter
        keys = {}
        root:setEventCallback(osgGA.GUIEventHandler(function(ea)
            if ea:getEventType() == E.KEYDOWN or ea:getEventType() == E.KEYUP then
                keys[#keys + 1] = ("%d/%d"):format(ea:getKey(), ea:getUnmodifiedKey())
            end
            return false
        end))
        queue:keyPress(97, 65, 0)
        queue:keyRelease(97, 0)
        queue:keyPress(E.KEY_Escape)
        assert(not queue:empty())
        local tick = queue:getStartTick()
        assert(queue:getCurrentEventState() == queue:getCurrentEventState())
        assert(queue:createEvent() ~= queue:createEvent())
        queue:setGraphicsContext(nil)
        assert(queue:getGraphicsContext() == nil)
        queue:mouseWarped(0.1, 0.2)
        assert(queue:getCurrentEventState():getX() == 0.10000000149011612)
    )");
    viewer.frame();
    // The second argument of keyPress is the unmodified key, 65 for the first event. It is 0 where
    // the script gives none, as for Escape, whose key is 65307.
    EXPECT_EQ(evaluate("table.concat(keys, ' ')"), "97/65 97/0 65307/0");
    for (const char* refused : {"queue:addEvent(nil)", "queue:setCurrentEventState(nil)"})
        EXPECT_THAT([&] { run(refused); }, ThrowsMessage<std::exception>(HasSubstr("precondition failed")));
    // Setting the start tick, even to its present value, drops the events still queued, here the
    // key pressed just before.
    run("queue:keyPress(1) queue:setStartTick(queue:getStartTick())");
    EXPECT_EQ(evaluate("queue:empty()"), "true");
    EXPECT_THAT([&] { run("queue:setStartTick(0)"); }, ThrowsMessage<std::exception>(HasSubstr("Invalid arguments")));
}

/// An action adapter that is no view.
struct Adapter : osgGA::GUIActionAdapter {
    // The base class leaves these three pure. asView() stays as inherited and gives null, which
    // the script sees as nil.
    void requestRedraw() override {}
    void requestContinuousUpdate(bool) override {}
    void requestWarpPointer(float, float) override {}
};

TEST_F(EventTraversal, AKeptActionAdapterGivesItsViewWhileItLives)
{
    osg::ref_ptr<osgViewer::View> view = new osgViewer::View;
    Adapter adapter;
    nqlua::toLua(vm->state(), static_cast<osgGA::GUIActionAdapter*>(view.get()));
    lua_setglobal(vm->state(), "kept");
    nqlua::toLua(vm->state(), static_cast<osgGA::GUIActionAdapter*>(&adapter));
    lua_setglobal(vm->state(), "other");
    nqlua::toLua(vm->state(), static_cast<osg::View*>(view.get()));
    lua_setglobal(vm->state(), "view");

    // The same view was pushed once as an adapter and once as an osg::View, yet both compare equal
    // in Lua.
    EXPECT_EQ(evaluate("kept:asView() == view"), "true");
    EXPECT_EQ(evaluate("other:asView()"), "nil");
    // The global "view" is dropped and collected first, because it holds a reference. The count of
    // 1 is then the test's own, which shows that "kept" holds none.
    run("view = nil collectgarbage()");
    EXPECT_EQ(view->referenceCount(), 1);
    view = nullptr;
    // The view has been destroyed by now, and "kept" notices this instead of handing out a stale
    // pointer.
    EXPECT_EQ(evaluate("kept:asView()"), "nil");
}

} // namespace
