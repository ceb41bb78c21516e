/*
 * Declares OSG's animations and animation managers to scripts under osgAnimation. The classes are
 * declared from base to derived, so BasicAnimationManager inherits the registration methods of
 * AnimationManagerBase and adds playback. No constructor is declared for any of them, so scripts
 * work on objects that they are handed.
 */
#include "bindings/osgAnimation/OsgAnimationNamespace.h"

#include "bindings/osg/Conversions.h"
#include "lua/Declare.h"

#include <osgAnimation/BasicAnimationManager>

namespace nqlua {
namespace {

using osgAnimation::Animation;
using osgAnimation::AnimationManagerBase;
using osgAnimation::BasicAnimationManager;

// Stays in the unnamed namespace and is reached only through registerOsgAnimationNamespace.
void declareOsgAnimation(LibraryIndex& index)
{
    // clang-format off
    Enum<Animation::PlayMode>(index, "osgAnimation.Animation.PlayMode")
        .value("ONCE", Animation::ONCE)
        .value("STAY", Animation::STAY)
        .value("LOOP", Animation::LOOP)
        .value("PPONG", Animation::PPONG);

    // Setting a duration changes the speed and does not cut the animation: one whose channels last
    // 2 seconds plays at half speed once its duration is 4. computeDuration overwrites such a
    // value with the length of the channels.
    Class<Animation, Bases<osg::Object>>(index, "osgAnimation.Animation")
        .method("computeDuration", &Animation::computeDuration)
        .method("getDuration", &Animation::getDuration)
        .method("setDuration", &Animation::setDuration, "duration")
        .method("getPlayMode", &Animation::getPlayMode)
        .method("setPlayMode", &Animation::setPlayMode, "duration")
        .method("getStartTime", &Animation::getStartTime)
        .method("setStartTime", &Animation::setStartTime, "time")
        .method("getWeight", &Animation::getWeight)
        .method("setWeight", &Animation::setWeight, "weight")
        .method("resetTargets", &Animation::resetTargets);

    // A manager's list of animations holds no null entry.
    Class<AnimationManagerBase, Bases<osg::NodeCallback>>(index, "osgAnimation.AnimationManagerBase")
        .method("clearTargets", &AnimationManagerBase::clearTargets)
        .method("dirty", &AnimationManagerBase::dirty)
        .method("getAnimationList", [](const AnimationManagerBase& self) { return self.getAnimationList(); })
        .method("registerAnimation", &AnimationManagerBase::registerAnimation, notNil("anim"))
        .method("unregisterAnimation", &AnimationManagerBase::unregisterAnimation, "anim");

    // playAnimation returns false for an animation that is not registered with the manager, so
    // registerAnimation has to come first. It also sets the animation's start time and weight,
    // replacing values a script set before. Bound as a member pointer, it loses its C++ default
    // arguments, hence the names for priority and weight. isPlayingByName calls the same overload
    // as isPlaying with a string.
    Class<BasicAnimationManager, Bases<AnimationManagerBase>>(index, "osgAnimation.BasicAnimationManager")
        .method("findAnimation", &BasicAnimationManager::findAnimation, "anim")
        .method("isPlaying", overload<Animation*>(&BasicAnimationManager::isPlaying), "anim")
        .method("isPlaying", overload<const std::string&>(&BasicAnimationManager::isPlaying), "animationName")
        .method("isPlayingByName", overload<const std::string&>(&BasicAnimationManager::isPlaying), "animationName")
        .method("playAnimation", &BasicAnimationManager::playAnimation, "animation", "priority", "weight")
        .method("stopAll", &BasicAnimationManager::stopAll)
        .method("stopAnimation", &BasicAnimationManager::stopAnimation, "anim")
        .method("update", &BasicAnimationManager::update, "time");
    // clang-format on
}

} // namespace

void registerOsgAnimationNamespace(LibraryIndex& index)
{
    index.include<declareOsgAnimation>();
}

} // namespace nqlua
