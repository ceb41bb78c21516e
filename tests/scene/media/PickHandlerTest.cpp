/*
 * Sends mouse, touch and frame events to a pick handler above a scene of two overlapping boxes and
 * compares the calls its observers get with lists of strings. The fixture builds the scene, the
 * view and the handler. Its recorders append one string per call to a list that they share with
 * the fixture, and the send methods hand that list back and empty it. A test thus sees the calls
 * of one event at a time, in the order they were made.
 */
#include "scene/media/PickHandler.h"

#include "foundation/Exception.h"

#include <gmock/gmock.h>
#include <osg/Geode>
#include <osg/ShapeDrawable>
#include <osg/Switch>
#include <osgViewer/View>

#include <functional>

namespace {

using NQosgGA::PickHandler;
using testing::ElementsAre;
using testing::IsEmpty;
using Event = osgGA::GUIEventAdapter;
using Calls = std::vector<std::string>;

class Recorder : public PickHandler::Observer {
public:
    Recorder(std::string name, Calls& calls) : name_(std::move(name)), calls_(calls) {}

    // Tests replace this to handle a pick, by returning true, or to change the handler in the
    // middle of a call.
    std::function<bool()> answer = [] { return false; };

private:
    bool onClick(osg::Node* node) override { return record("click", node); }
    bool onMove(osg::Node* node) override { return record("move", node); }
    bool onDoubleClick(osg::Node* node) override { return record("double", node); }
    bool onFrame(osg::Node* node) override { return record("frame", node); }

    bool record(const std::string& kind, osg::Node* node)
    {
        // No space is put after the name, so names bring their own: "early " gives "early click
        // near", and an empty name gives "click near".
        calls_.push_back(name_ + kind + " " + node->getName());
        return answer();
    }

    std::string name_;
    Calls& calls_;
};

/// A view of 100 by 100 pixels on two boxes, one behind the other, in its upper half.
class Picking : public testing::Test {
protected:
    Picking()
    {
        // The far box is the first child and is switched off, yet tests expect it among the hits:
        // their order comes from depth, and picking also reaches children that the switch hides.
        scene->addChild(box("far", -20), false);
        scene->addChild(box("near", -10));
        view->getCamera()->setViewport(0, 0, 100, 100);
        // One unit of the scene is one pixel, and the camera looks down the negative z axis, so
        // the default pick at (40, 70) passes through both boxes.
        view->getCamera()->setProjectionMatrixAsOrtho(0, 100, 0, 100, 1, 50);
        view->getCamera()->setViewMatrix(osg::Matrix::identity());
        view->setSceneData(scene);
    }

    static osg::Geode* box(const std::string& name, float z)
    {
        auto* geode = new osg::Geode;
        geode->setName(name);
        // The sides reach from -50 to 150 in x and from 55 to 95 in y.
        geode->addDrawable(new osg::ShapeDrawable(new osg::Box({50, 75, z}, 200, 40, 2)));
        return geode;
    }

    osg::ref_ptr<Recorder> observe(const std::string& name = {}, int priority = 0)
    {
        const osg::ref_ptr observer = new Recorder(name, calls);
        handler->registerObserver(observer, priority);
        return observer;
    }

    Calls send(const Event& event)
    {
        // The event must count as unhandled for the view even when an observer has returned true.
        EXPECT_FALSE(handler->handle(event, *view));
        return std::exchange(calls, {});
    }

    Calls send(Event::EventType type, float x = 40, float y = 70)
    {
        const osg::ref_ptr event = new Event;
        event->setEventType(type);
        event->setX(x);
        event->setY(y);
        return send(*event);
    }

    Calls calls;
    osg::ref_ptr<osg::Switch> scene = new osg::Switch;
    osg::ref_ptr<osgViewer::View> view = new osgViewer::View;
    osg::ref_ptr<PickHandler> handler = new PickHandler;
};

TEST_F(Picking, TheMaskChoosesTheEvents)
{
    const struct {
        unsigned bit;
        Event::EventType type;
        std::string call;
    } cases[] = {{PickHandler::EVENT_CLICK, Event::RELEASE, "click near"},
                 {PickHandler::EVENT_DOUBLECLICK, Event::DOUBLECLICK, "double near"},
                 {PickHandler::EVENT_MOVE, Event::MOVE, "move near"},
                 {PickHandler::EVENT_MOVE, Event::DRAG, "move near"},
                 {PickHandler::EVENT_FRAME, Event::FRAME, "frame near"}};
    observe();
    handler->setPickMode(PickHandler::PickMode::NEAREST);
    for (const auto& [bit, type, call] : cases) {
        handler->setEventsMask(bit);
        EXPECT_THAT(send(type), ElementsAre(call));
        // The second half shows that no other bit lets the event through.
        handler->setEventsMask(PickHandler::EVENT_ALL & ~bit);
        EXPECT_THAT(send(type), IsEmpty());
    }
}

TEST_F(Picking, AClickNeedsAHitUsableCoordinatesAndAtMostFiveDrags)
{
    observe();
    EXPECT_THAT(send(Event::RELEASE, 40, 30), IsEmpty());
    // The boxes do cover x = 0, so here it is the coordinate that rules out the click, not a miss.
    EXPECT_THAT(send(Event::RELEASE, 0, 70), IsEmpty());
    // Six comes before five to show that a push restarts the count; otherwise the second round
    // would end at eleven drags and give no click.
    for (const int drags : {6, 5}) {
        send(Event::PUSH);
        for (int i = 0; i < drags; ++i)
            send(Event::DRAG);
        EXPECT_EQ(send(Event::RELEASE).empty(), drags == 6);
    }
}

TEST_F(Picking, OnlyASingleTouchPicks)
{
    observe();
    const osg::ref_ptr event = new Event;
    event->setEventType(Event::RELEASE);
    event->setWindowRectangle(0, 0, 100, 100);
    event->setMouseYOrientation(Event::Y_INCREASING_DOWNWARDS);
    // With y growing downwards in a window 100 high, 30 means 70 from below. Taken unflipped, it
    // would miss the boxes.
    event->addTouchPoint(0, Event::TOUCH_ENDED, 40, 30, 1);
    EXPECT_THAT(send(*event), ElementsAre("click near", "click far"));
    event->addTouchPoint(1, Event::TOUCH_ENDED, 45, 30, 1);
    EXPECT_THAT(send(*event), IsEmpty());
}

TEST_F(Picking, TheHighestRenderBinWinsAndThenTheNearest)
{
    observe();
    handler->setPickMode(PickHandler::PickMode::NEAREST_RENDERBIN);
    EXPECT_THAT(send(Event::RELEASE), ElementsAre("click near"));
    scene->getOrCreateStateSet()->setRenderBinDetails(5, "RenderBin");
    // The far box inherits bin 5 from the switch while the near one has its own bin 4, so the bin
    // outweighs the depth.
    scene->getChild(1)->getOrCreateStateSet()->setRenderBinDetails(4, "RenderBin");
    EXPECT_THAT(send(Event::RELEASE), ElementsAre("click far"));
}

TEST_F(Picking, PrioritiesAreToldInOrderUntilOneHandlesThePick)
{
    EXPECT_THROW(handler->registerObserver(nullptr), NQ::Exception);
    observe("late ", 1);
    // Registered last but told first, because the lower number goes first. Each observer hears of
    // both hits before the next one has its turn.
    const auto early = observe("early ", -1);
    EXPECT_THAT(send(Event::RELEASE),
                ElementsAre("early click near", "early click far", "late click near", "late click far"));

    // Two observers now share priority -1 and both return true. Both still hear of the near box,
    // but the far box and the later priority are skipped.
    early->answer = observe("early ", -1)->answer = [] { return true; };
    EXPECT_THAT(send(Event::RELEASE), ElementsAre("early click near", "early click near"));
}

TEST_F(Picking, ObserversMayChangeTheHandlerAndTheSceneWhileTheyAreTold)
{
    // The handler holds the only lasting reference to this recorder, which unregisters itself
    // while its own answer runs, so it has to stay alive until that call returns.
    Recorder* once = observe("once ");
    observe("stays ", 2);
    once->answer = [&] {
        handler->unregisterObserver(once, 0);
        observe("new ", 1);
        scene->removeChild(0, 1);
        return false;
    };
    // The running event keeps the hits it found, so the removed far box is still told to "stays".
    // The unregistered observer gets no second hit, and the new one waits for the next event.
    EXPECT_THAT(send(Event::RELEASE), ElementsAre("once click near", "stays click near", "stays click far"));
    EXPECT_THAT(send(Event::RELEASE), ElementsAre("new click near", "stays click near"));
}

TEST_F(Picking, TheVisitorMasksPicksAndOutlivesItsHandler)
{
    observe();
    const osg::ref_ptr visitor = &handler->intersectionVisitor();
    scene->accept(*visitor);
    scene->getChild(1)->setNodeMask(2);
    // The near box has mask 2, which shares no bit with 1, so the visitor passes it by and finds
    // the far one.
    visitor->setTraversalMask(1);
    EXPECT_THAT(send(Event::RELEASE), ElementsAre("click far"));
    handler = nullptr;
    // The visitor must not reach back into the handler, which is gone by now.
    scene->accept(*visitor);
}

} // namespace
