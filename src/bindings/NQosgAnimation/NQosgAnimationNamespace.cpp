/*
 * Lets scripts play, pause, stop and look up animations, and hear about their events through Lua
 * functions. An observer made by a script is a LuaAnimationObserver; once registered with the
 * manager, it passes events on to the function it holds. That function can be swapped or cleared
 * at any time, even from inside its own call. Two free functions work on a scene node instead of a
 * manager.
 */
#include "bindings/NQosgAnimation/NQosgAnimationNamespace.h"

#include "bindings/osg/Conversions.h"
#include "lua/Declare.h"
#include "scene/media/AnimationManager.h"
#include "scene/media/Skinning.h"

namespace nqlua {
namespace {

using NQosgAnimation::AnimationManager;
using osgAnimation::Animation;
using Observer = AnimationManager::Observer;
using Event = AnimationManager::AnimationEvent;

/// Calls its function, if it has one, as f(animation, event).
class LuaAnimationObserver : public Observer {
public:
    // The null default lets a script make an observer first and give it a function later; until
    // then, events are ignored.
    explicit LuaAnimationObserver(std::shared_ptr<Callback> function = nullptr) : function_(std::move(function)) {}

    void event(Animation* animation, Event event) override
    {
        // The copy is a second owner for the length of the call. Without it, a setCallback or
        // resetCallback made by the running function could destroy the Callback that is still
        // executing. A replacement takes effect from the next event.
        const std::shared_ptr<Callback> function = function_; // The function may replace itself.
        if (function)
            function->call(animation, event);
    }

    void setCallback(std::shared_ptr<Callback> function) { function_ = std::move(function); }

private:
    // May be null, which means that events go unanswered.
    std::shared_ptr<Callback> function_;
};

// Takes the base type because scripts see the class as Observer, while the function slot exists
// only in LuaAnimationObserver. A null cb clears the slot, which is how resetCallback works.
void setCallback(Observer& self, std::shared_ptr<Callback> cb)
{
    // The pointer form of dynamic_cast gives null for another kind of observer instead of
    // throwing, so the next line can report it in its own words.
    auto* observer = dynamic_cast<LuaAnimationObserver*>(&self);
    require(observer != nullptr, "self was not made by a script");
    observer->setCallback(std::move(cb));
}

void declareNQosgAnimation(LibraryIndex& index)
{
    using M = AnimationManager;
    using Mode = M::TimeMode;
    using Name = const std::string&;

    // clang-format off
    ScopedEnum<Mode>(index, "NQosgAnimation.AnimationManager.TimeMode")
        .value("SIMULATION", Mode::SIMULATION)
        .value("INSTANCE_TIMER", Mode::INSTANCE_TIMER);

    ScopedEnum<Event>(index, "NQosgAnimation.AnimationManager.AnimationEvent")
        .value("START", Event::START)
        .value("STOP", Event::STOP)
        .value("END", Event::END);

    // Scripts know just the abstract name Observer; both factories return a LuaAnimationObserver
    // behind it, which is what setCallback and resetCallback need to find.
    Class<Observer>(index, "NQosgAnimation.AnimationManager.Observer")
        .factory([] { return new LuaAnimationObserver; })
        .factory([](std::shared_ptr<Callback> cb) { return new LuaAnimationObserver(std::move(cb)); }, "cb")
        .method("event", &Observer::event, "aAnim", "aEvent")
        .method("setCallback", setCallback, "cb")
        .method("resetCallback", [](Observer& self) { setCallback(self, nullptr); });

    // Many methods come in two forms, one taking an animation and one its name, and overload<>
    // picks the C++ signature for each. With a name alone, playAnimation("walk") fits the Name
    // lambda, which leaves priority and weight to C++; with all three arguments, the Name, int,
    // float overload is called directly. Dropping the lambdas would make scripts pass priority and
    // weight each time, since function pointers lose default arguments.
    Class<M, Bases<osgAnimation::AnimationManagerBase>>(index, "NQosgAnimation.AnimationManager")
        .constructor<const osgAnimation::AnimationManagerBase&>("b")
        .method("findAnimation", overload<const Animation*>(&M::findAnimation), "anim")
        .method("findAnimation", overload<Name>(&M::findAnimation), "name")
        .method("getTimeMode", &M::getTimeMode)
        .method("setTimeMode", &M::setTimeMode, "tm")
        .method("isPlaying", overload<const Animation*>(&M::isPlaying), "anim")
        .method("isPlaying", overload<Name>(&M::isPlaying), "name")
        .method("isPlayingAny", &M::isPlayingAny)
        .method("isPlayingByName", &M::isPlayingByName, "animationName")
        .method("pauseAll", &M::pauseAll)
        .method("pauseAnimation", overload<Animation*>(&M::pauseAnimation), "anim")
        .method("pauseAnimation", overload<Name>(&M::pauseAnimation), "name")
        .method("playAnimation", overload<Animation*, int, float>(&M::playAnimation), "animation", "priority", "weight")
        .method("playAnimation", overload<Name, int, float>(&M::playAnimation), "animation", "priority", "weight")
        .method("playAnimation", [](M& self, Animation* animation) { self.playAnimation(animation); }, "animation")
        .method("playAnimation", [](M& self, Name animation) { self.playAnimation(animation); }, "animation")
        .method("resetAnimation", overload<Animation*>(&M::resetAnimation), "anim")
        .method("resetAnimation", overload<Name>(&M::resetAnimation), "name")
        .method("stopAll", &M::stopAll)
        .method("stopAnimation", overload<Animation*>(&M::stopAnimation), "anim")
        .method("stopAnimation", overload<Name>(&M::stopAnimation), "name")
        .method("registerObserver", &M::registerObserver, "obs")
        .method("unregisterObserver", &M::unregisterObserver, "obs")
        .method("update", &M::update, "time");

    // The replaceRigGeometry lambda takes a reference and passes on its address, so the C++
    // function receives a real node and not null.
    Functions(index, "NQosgAnimation")
        .function("swapAnimationManager", NQosgAnimation::swapAnimationManager, "aNode")
        .function("replaceRigGeometry", [](osg::Node& aNode) { NQosgAnimation::replaceRigGeometry(&aNode); }, "aNode");
    // clang-format on
}

} // namespace

void registerNQosgAnimationNamespace(LibraryIndex& index)
{
    index.include<declareNQosgAnimation>();
}

} // namespace nqlua
