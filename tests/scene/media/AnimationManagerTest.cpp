/*
 * Plays small keyframe animations through a scene graph and checks the resulting position, the
 * playing state and the events sent to observers. The fixture registers "walk" and "run" with a
 * basic manager and swaps that for the manager under test. Playing only requests an animation; the
 * update traversal in positionAt evaluates it for a given time and moves the node. The order of
 * traversals and manager calls therefore decides what each expectation sees.
 */
#include "scene/media/AnimationManager.h"

#include "foundation/Exception.h"

#include <gmock/gmock.h>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osgAnimation/StackedTranslateElement>
#include <osgAnimation/UpdateMatrixTransform>
#include <osgUtil/UpdateVisitor>

#include <functional>

namespace {

using NQosgAnimation::AnimationManager;
using osgAnimation::Animation;
using testing::ElementsAre;
using testing::IsEmpty;

// Matches the exception's type and its whole text, not just a part of it.
auto throwsText(const std::string& text)
{
    return testing::ThrowsMessage<NQ::Exception>(testing::StrEq(text));
}

/// Moves the target "mover" along x by 2 in 2 seconds.
osg::ref_ptr<Animation> slide(const std::string& name, float from)
{
    auto* channel = new osgAnimation::Vec3LinearChannel;
    // Linking goes by names: the target name must equal that of the update callback, and the
    // channel name that of the stacked element, both set in the fixture. Otherwise the animation
    // would play without moving the node.
    channel->setName("position");
    channel->setTargetName("mover");
    auto* keys = channel->getOrCreateSampler()->getOrCreateKeyframeContainer();
    // Linear keys give x = from + t for the first two seconds: "walk" stands at 1 after one
    // second, "run", which starts from 10, at 11.
    keys->push_back({0, {from, 0, 0}});
    keys->push_back({2, {from + 2, 0, 0}});
    const osg::ref_ptr animation = new Animation;
    animation->setName(name);
    animation->addChannel(channel);
    return animation;
}

struct Recorder : AnimationManager::Observer {
    void event(Animation* animation, AnimationManager::AnimationEvent event) override
    {
        // Indexed by the value of the event, so the order must follow the enumerators of
        // AnimationEvent.
        const char* names[] = {"START ", "STOP ", "END "};
        events.push_back(names[static_cast<int>(event)] + animation->getName());
        // The action is taken out before it is called, because it may call the manager and so
        // bring another event in here. Left in place, it would run again for that nested event.
        // The event itself is recorded first, so it is listed even when the action throws.
        if (const auto action = std::exchange(onNextEvent, {}))
            action();
    }

    std::vector<std::string> events;
    std::function<void()> onNextEvent;
};

// Stands in for an animated uniform and only notes that a channel was offered to it. Its target
// name is that of the fixture's channels; the using-declaration keeps the inherited overloads of
// link visible beside the override.
struct UniformLink : osgAnimation::AnimationUpdateCallback<osg::UniformCallback> {
    UniformLink() : AnimationUpdateCallback("mover") {}

    using AnimationUpdateCallback::link;
    bool link(osgAnimation::Channel*) override { return linked = true; }

    bool linked = false;
};

class Animating : public testing::Test {
protected:
    Animating()
    {
        auto* update = new osgAnimation::UpdateMatrixTransform("mover");
        update->getStackedTransforms().push_back(new osgAnimation::StackedTranslateElement("position"));
        mover->setUpdateCallback(update);
        root->addChild(mover);

        auto* basic = new osgAnimation::BasicAnimationManager;
        basic->registerAnimation(slide("walk", 0));
        basic->registerAnimation(slide("run", 10));
        root->setUpdateCallback(basic);
        // The basic manager must be in place on the root by now, as the swap looks for one there
        // and throws if it finds none.
        manager = NQosgAnimation::swapAnimationManager(root);
        manager->registerObserver(recorder);
    }

    /// Where the update traversal of that time leaves the model.
    double positionAt(double time)
    {
        // A new visitor and frame stamp for each call let a test choose any time, even one before
        // that of the previous call.
        osgUtil::UpdateVisitor visitor;
        visitor.setFrameStamp(new osg::FrameStamp);
        const_cast<osg::FrameStamp*>(visitor.getFrameStamp())->setSimulationTime(time);
        root->accept(visitor);
        return mover->getMatrix().getTrans().x();
    }

    // Hands the list over and empties it, so that an expectation covers only what came since the
    // last call.
    std::vector<std::string> events() { return std::exchange(recorder->events, {}); }

    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<osg::MatrixTransform> mover = new osg::MatrixTransform;
    osg::ref_ptr<Recorder> recorder = new Recorder;
    AnimationManager* manager;
};

TEST_F(Animating, PlayModesKeepTheStartTimeWithinOneCycle)
{
    // The animation lasts 2 s and starts at 10. LOOP at 12.5 is in its second cycle, so the start
    // moves to 12 and the position is 0.5. PPONG needs 4 s there and back: at 13.5 it is 3.5 s in
    // and returns through 0.5, and at 14.5 a new cycle began at 14. STAY holds the end by moving
    // the start to 15 - 2 = 13, while ONCE ends and keeps 10.
    const struct {
        Animation::PlayMode mode;
        double time, position, startTime;
    } cases[] = {{Animation::LOOP, 11.5, 1.5, 10},  {Animation::LOOP, 12.5, 0.5, 12}, {Animation::PPONG, 13.5, 0.5, 10},
                 {Animation::PPONG, 14.5, 0.5, 14}, {Animation::STAY, 15, 2, 13},     {Animation::ONCE, 15, 2, 10}};
    Animation* walk = manager->findAnimation("walk");
    for (const auto& [mode, time, position, startTime] : cases) {
        SCOPED_TRACE(testing::Message() << mode << " at " << time);
        walk->setPlayMode(mode);
        manager->playAnimation(walk);
        EXPECT_EQ(positionAt(10), 0);
        EXPECT_EQ(positionAt(time), position);
        EXPECT_EQ(walk->getStartTime(), startTime);
        EXPECT_EQ(manager->isPlayingAny(), mode != Animation::ONCE);
    }
}

TEST_F(Animating, PausingKeepsThePoseAndStoppingResetsIt)
{
    manager->playAnimation("run");
    positionAt(0);
    positionAt(1);
    // The pause takes effect on the playing state with the next traversal. That one, at 1.5, still
    // shows 11, the pose of time 1.
    EXPECT_TRUE(manager->pauseAnimation("run"));
    EXPECT_TRUE(manager->isPlayingAny());
    EXPECT_EQ(positionAt(1.5), 11);
    EXPECT_FALSE(manager->isPlayingAny());
    // False because "run" no longer plays, yet the call still resets the pose to 10 and sends no
    // second STOP.
    EXPECT_FALSE(manager->stopAnimation("run"));
    EXPECT_EQ(positionAt(2), 10);
    EXPECT_THAT(events(), ElementsAre("START run", "STOP run"));

    manager->playAnimation("walk", 1);
    // Playing what already plays restarts it, which observers see as a STOP followed by a START.
    manager->playAnimation("walk", 1);
    positionAt(3);
    EXPECT_EQ(positionAt(4), 1);
    manager->stopAll();
    EXPECT_FALSE(manager->isPlayingAny());
    EXPECT_EQ(positionAt(5), 0);
    EXPECT_THAT(events(), ElementsAre("START walk", "STOP walk", "START walk", "STOP walk"));
}

TEST_F(Animating, AHigherPriorityLeavesOnlyItsRestOfTheWeight)
{
    manager->playAnimation("walk", 0);
    // The higher priority takes 0.75 of the weight and leaves 0.25 to "walk": 0.75 * 10 + 0.25 * 0
    // = 7.5.
    manager->playAnimation("run", 1, 0.75f);
    EXPECT_NEAR(positionAt(0), 7.5, 1e-5);
    manager->stopAnimation("run"); // Its reset must not disturb what still plays.
    EXPECT_NEAR(positionAt(1), 1, 1e-5);
}

TEST_F(Animating, TheTimerIgnoresTheSimulationTime)
{
    manager->setTimeMode(AnimationManager::TimeMode::INSTANCE_TIMER);
    Animation* walk = manager->findAnimation("walk");
    // Stretches 2 units of way over 2000 s. If the simulation time of 999 counted, the position
    // would be about 1; by the timer, hardly any time has passed.
    walk->setDuration(2000);
    const double before = osg::Timer::instance()->time_s();
    manager->playAnimation(walk);
    EXPECT_GE(walk->getStartTime(), before);
    EXPECT_LE(walk->getStartTime(), osg::Timer::instance()->time_s());
    EXPECT_LT(positionAt(999), 0.5);

    manager->pauseAll();
    // A reset works for an animation that has not been played: the model goes to the first key of
    // "run".
    manager->resetAnimation("run");
    EXPECT_EQ(positionAt(999), 10);
}

TEST_F(Animating, ObserversMayCallTheManagerOrThrow)
{
    manager->findAnimation("walk")->setPlayMode(Animation::ONCE);
    manager->playAnimation("walk");
    positionAt(0);
    recorder->onNextEvent = [&] { manager->playAnimation("run"); };
    positionAt(3);
    EXPECT_THAT(events(), ElementsAre("START walk", "END walk", "START run"));

    // "run" is playing, so playing it again first sends STOP. The action starts it from within
    // that event, and then the outer call goes on and starts it as well, hence two STARTs in a
    // row.
    recorder->onNextEvent = [&] { manager->playAnimation("run", 1); };
    manager->playAnimation("run");
    recorder->onNextEvent = [] { throw std::runtime_error("script"); };
    EXPECT_THROW(manager->pauseAll(), std::runtime_error);
    // The animation must be off the playing list before observers hear of it, or one that throws
    // would leave it playing.
    EXPECT_FALSE(manager->isPlaying("run"));
    EXPECT_THAT(events(), ElementsAre("STOP run", "START run", "START run", "STOP run"));

    manager->unregisterObserver(recorder);
    manager->playAnimation("run");
    EXPECT_THAT(events(), IsEmpty());
}

TEST_F(Animating, NamesFollowTheRegistrations)
{
    Animation* first = manager->findAnimation("walk");
    // A second animation of a registered name: playing by name picks the latest registration,
    // whereas finding by name returns the first.
    const auto second = slide("walk", 20);
    manager->registerAnimation(second);
    manager->playAnimation("walk");
    EXPECT_EQ(positionAt(0), 20);
    EXPECT_EQ(manager->findAnimation("walk"), first);

    manager->unregisterAnimation(second);
    manager->unregisterAnimation(first);
    EXPECT_THAT([&] { manager->playAnimation("walk"); },
                throwsText("Animation Manager: there is no animation named walk"));
    EXPECT_THAT([&] { manager->findAnimation("walk"); }, throwsText("Cannot find animation \"walk\"!"));
}

TEST_F(Animating, IgnoresNullAndForeignAnimations)
{
    Animation* const none = nullptr;
    manager->registerAnimation(none);
    manager->playAnimation(none);
    manager->resetAnimation(none);
    EXPECT_FALSE(manager->stopAnimation(none));
    // Shares its name with a registered animation but is not registered itself. The pointer
    // decides, not the name, so nothing may start. The animation is gone after this statement.
    manager->playAnimation(slide("walk", 5).get());
    EXPECT_EQ(positionAt(1), 0);
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_THAT([&] { manager->registerObserver(nullptr); },
                throwsText("Animation Manager: Invalid pointer to observer"));
}

TEST_F(Animating, SwappingNeedsABasicManagerHoweverHidden)
{
    EXPECT_THAT([] { NQosgAnimation::swapAnimationManager(nullptr); },
                throwsText("Cannot change animation manager: null-pointer node specified!"));
    // The fixture has already swapped the root's basic manager, so none is left to find.
    EXPECT_THAT([&] { NQosgAnimation::swapAnimationManager(root); },
                throwsText("Cannot swap animation manager: no basic manager found!"));
    // A node mask of 0 hides a node from ordinary visitors; the search must get past it.
    mover->setNodeMask(0);
    mover->setUpdateCallback(new osgAnimation::BasicAnimationManager);
    const AnimationManager* swapped = NQosgAnimation::swapAnimationManager(root);
    EXPECT_EQ(mover->getUpdateCallback(), swapped);
}

TEST_F(Animating, LinksTheUniformsOfGroupsGeodesAndDrawables)
{
    auto* geode = new osg::Geode;
    geode->addDrawable(new osg::Geometry);
    mover->addChild(geode);
    std::vector<osg::ref_ptr<UniformLink>> links;
    // Covers three places for a state set: a group, a geode and a drawable, which the geode holds
    // as a child.
    for (osg::Node* node : std::initializer_list<osg::Node*>{mover, geode, geode->getChild(0)}) {
        auto* uniform = new osg::Uniform("value", 0.0f);
        uniform->setUpdateCallback(links.emplace_back(new UniformLink));
        node->getOrCreateStateSet()->addUniform(uniform);
    }
    // The uniforms were added after the manager was swapped in, so a traversal has to do the
    // linking.
    positionAt(0);
    for (const auto& link : links)
        EXPECT_TRUE(link->linked);
}

} // namespace
