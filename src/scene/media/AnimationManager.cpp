/*
 * Plays a model's animations in priority order and tells observers when they start, stop or end.
 * Each update() clears the animated targets, evaluates the playing lists from the highest priority
 * down, reports what has ended and, on the simulation clock, applies the queued resets last. The
 * playing lists, the reset queue and the observers each have a mutex of their own, and observers
 * are called after these are released, so that they can call back in. The visitor and the swap
 * function at the end put such a manager in the place of a library one that is already in a scene.
 */
#include "scene/media/AnimationManager.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"

#include <osg/Timer>
#include <osgAnimation/AnimationUpdateCallback>

#include <algorithm>
#include <limits>

namespace NQosgAnimation {
namespace {

using osgAnimation::Animation;

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgAnimation.AnimationManager");
const auto& linkLogger = NQ::Logger::Registry::category("nq_osg.NQosgAnimation.AnimationManager.LinkVisitor");
const auto& utilsLogger = NQ::Logger::Registry::category("nq_osg.NQosgAnimation.utils");

/// As a start time: the time of the next update.
constexpr double notStarted = std::numeric_limits<double>::max();

bool holds(const osgAnimation::AnimationList& animations, const Animation* animation)
{
    return std::find(animations.begin(), animations.end(), animation) != animations.end();
}

auto named(const std::string& name)
{
    // Holds the name by reference, so the predicate must not outlive the string.
    return [&name](const osg::ref_ptr<Animation>& animation) { return animation->getName() == name; };
}

/// At the lowest priority, so that it gets only the weight which the playing animations leave.
void evaluateAtStart(Animation& animation, double time)
{
    // Full weight claims whatever share is left: where playing animations took 0.75 of a target,
    // the start pose gets 0.25, and where they took 1 it changes nothing. The animation's own
    // weight is put back afterwards.
    const float weight = animation.getWeight();
    animation.setStartTime(time);
    animation.setWeight(1.0f);
    animation.update(time, std::numeric_limits<int>::min());
    animation.setWeight(weight);
}

/// Moves the start time on by a whole cycle once one is over, and pins an animation that stays at its end.
void keepWithinCycle(Animation& animation, double time)
{
    // With a duration of 2 and a start of 10, an update at 12.5 moves the start of a LOOP to 12
    // and that of a STAY to 10.5, its end. For PPONG the cycle is 4, there and back, so its start
    // stays at 10.
    const double elapsed = time - animation.getStartTime();
    const Animation::PlayMode mode = animation.getPlayMode();
    const double cycle = animation.getDuration() * (mode == Animation::PPONG ? 2 : 1);
    if (mode != Animation::ONCE && elapsed > cycle)
        animation.setStartTime(time - (mode == Animation::STAY ? cycle : elapsed - cycle));
}

} // namespace

AnimationManager::LinkVisitor::LinkVisitor()
{
    linkLogger.info() << "Created!";
}

void AnimationManager::LinkVisitor::apply(osg::Node& node)
{
    if (osg::StateSet* state = node.getStateSet())
        for (const auto& [name, uniform] : state->getUniformList())
            if (auto* callback =
                    dynamic_cast<osgAnimation::AnimationUpdateCallbackBase*>(uniform.first->getUpdateCallback()))
                link(callback);
    // The base links the callbacks it knows and goes on to the children; without this call the
    // visit would end here.
    osgAnimation::LinkVisitor::apply(node);
}

AnimationManager::AnimationManager()
{
    setLinkVisitor(new LinkVisitor);
}

AnimationManager::AnimationManager(const AnimationManagerBase& other, const osg::CopyOp& copyOp)
    : AnimationManagerBase(other, copyOp)
{
    setLinkVisitor(new LinkVisitor);
}

// Playing lists, queued resets, observers and the time mode are not taken over: a copy starts
// idle, on the simulation clock.
AnimationManager::AnimationManager(const AnimationManager& other, const osg::CopyOp& copyOp)
    : AnimationManager(static_cast<const AnimationManagerBase&>(other), copyOp)
{
}

void AnimationManager::registerAnimation(Animation* animation)
{
    if (animation)
        AnimationManagerBase::registerAnimation(animation);
}

void AnimationManager::playAnimation(Animation* animation, int priority, float weight)
{
    if (!findAnimation(animation))
        return;
    const osg::ref_ptr keptAlive = animation; // An observer may unregister it.
    // Stopping first reports STOP for the old run before START for the new one. The reset that it
    // queues on the simulation clock is dropped by advancePlaying() if the new run is still going
    // after its first update.
    if (isPlaying(animation))
        stopAnimation(animation);
    {
        const std::lock_guard lock(playingMutex_);
        // Keeps the rule that an animation stands at most once in all the lists; twice would
        // evaluate it twice in an update.
        removeFromPlaying(animation); // An observer of the stop may have started it again.
        playing_[priority].push_back(animation);
    }
    // On the simulation clock this is only a marker. An animation started between updates at 4.0
    // and 4.5 gets 4.5 as its start, so its first evaluation shows its beginning.
    animation->setStartTime(startTime());
    animation->setWeight(weight);
    notify(animation, AnimationEvent::START);
    logger.debug() << "Play " << animation->getName();
}

void AnimationManager::playAnimation(const std::string& name, int priority, float weight)
{
    playAnimation(animationNamed(name), priority, weight);
}

bool AnimationManager::pauseAnimation(Animation* animation)
{
    // Null is in no list, so it ends here with false.
    if (!isPlaying(animation))
        return false;
    const osg::ref_ptr keptAlive = animation;
    {
        const std::lock_guard lock(playingMutex_);
        animation->resetTargets();
        removeFromPlaying(animation);
    }
    logger.debug() << "Pause " << animation->getName();
    notify(animation, AnimationEvent::STOP);
    return true;
}

bool AnimationManager::pauseAnimation(const std::string& name)
{
    return pauseAnimation(animationNamed(name));
}

void AnimationManager::pauseAll()
{
    pauseEverything(false);
}

bool AnimationManager::stopAnimation(Animation* animation)
{
    const osg::ref_ptr keptAlive = animation;
    const bool wasPlaying = pauseAnimation(animation);
    // Done even if the animation was not playing, so that stopping a paused or finished one still
    // takes it back to its start. Observers have had their STOP by then.
    resetAnimation(animation);
    return wasPlaying;
}

bool AnimationManager::stopAnimation(const std::string& name)
{
    return stopAnimation(animationNamed(name));
}

void AnimationManager::stopAll()
{
    pauseEverything(true);
}

void AnimationManager::resetAnimation(Animation* animation)
{
    if (!animation)
        return;
    // The timer can be read at once. The simulation time is known only inside update(), which is
    // also the only place that empties the queue.
    if (timeMode_ == TimeMode::INSTANCE_TIMER) {
        evaluateAtStart(*animation, startTime());
    } else {
        // If the animation is playing, the marker makes the next update restart it from its
        // beginning.
        animation->setStartTime(notStarted);
        const std::lock_guard lock(resetMutex_);
        resetQueue_.insert(animation);
    }
}

void AnimationManager::resetAnimation(const std::string& name)
{
    resetAnimation(animationNamed(name));
}

bool AnimationManager::isPlaying(const Animation* animation) const
{
    // The mutex is not recursive, so a caller must not hold it already.
    const std::lock_guard lock(playingMutex_);
    return std::ranges::any_of(playing_, [&](const auto& level) { return holds(level.second, animation); });
}

bool AnimationManager::isPlaying(const std::string& name) const
{
    return isPlayingByName(name);
}

bool AnimationManager::isPlayingByName(const std::string& name) const
{
    return isPlaying(animationNamed(name));
}

bool AnimationManager::isPlayingAny() const
{
    const std::lock_guard lock(playingMutex_);
    return !playing_.empty();
}

bool AnimationManager::findAnimation(const Animation* animation) const
{
    return holds(_animations, animation);
}

Animation* AnimationManager::findAnimation(const std::string& name) const
{
    // Searches from the front, while animationNamed() searches from the back: of two animations
    // named "walk", this gives the first and playAnimation("walk") starts the second.
    const auto found = std::ranges::find_if(_animations, named(name));
    if (found == _animations.end())
        throw NQ::Exception("Cannot find animation \"" + name + "\"!", -1);
    return *found;
}

void AnimationManager::registerObserver(Observer* observer)
{
    if (!observer)
        throw NQ::Exception("Animation Manager: Invalid pointer to observer", -1);
    const std::lock_guard lock(observerMutex_);
    // In a set, an observer registered twice still gets each event once, and one removal is
    // enough.
    observers_.insert(observer);
}

void AnimationManager::unregisterObserver(Observer* observer)
{
    const osg::ref_ptr key = observer; // Released after the lock, in case it is the last reference.
    const std::lock_guard lock(observerMutex_);
    observers_.erase(key);
}

void AnimationManager::update(double time)
{
    // Targets gather weighted values during an update, so the shares of the last one must go
    // first.
    clearTargets();
    if (timeMode_ == TimeMode::INSTANCE_TIMER)
        time = osg::Timer::instance()->time_s();
    // The locks are free again here. On the simulation clock, a reset asked for by an observer of
    // END is still applied in this update; an animation that it starts is first evaluated in the
    // next.
    for (const auto& animation : advancePlaying(time))
        notify(animation, AnimationEvent::END);
    if (timeMode_ == TimeMode::SIMULATION)
        applyQueuedResets(time);
}

/// The list itself is searched, since the base class changes it in ways that no override sees.
Animation* AnimationManager::animationNamed(const std::string& name) const
{
    const auto found = std::find_if(_animations.rbegin(), _animations.rend(), named(name));
    if (found == _animations.rend())
        throw NQ::Exception("Animation Manager: there is no animation named " + name, -1);
    return *found;
}

double AnimationManager::startTime() const
{
    return timeMode_ == TimeMode::INSTANCE_TIMER ? osg::Timer::instance()->time_s() : notStarted;
}

void AnimationManager::removeFromPlaying(const Animation* animation)
{
    for (auto& [priority, animations] : playing_)
        std::erase(animations, animation);
}

void AnimationManager::pauseEverything(bool reset)
{
    logger.debug() << "Pausing all animations...";
    Animations paused;
    {
        const std::lock_guard lock(playingMutex_);
        for (const auto& [priority, animations] : playing_)
            paused.insert(paused.end(), animations.begin(), animations.end());
        playing_.clear();
        for (const auto& animation : paused) {
            animation->resetTargets();
            // Takes resetMutex_ while playingMutex_ is held, so resetAnimation() must not itself
            // lock playingMutex_.
            if (reset)
                resetAnimation(animation.get());
        }
    }
    // The local list keeps the animations alive while observers run, even if one of them
    // unregisters an animation.
    for (const auto& animation : paused)
        notify(animation, AnimationEvent::STOP);
    logger.debug() << "All animations paused!";
}

AnimationManager::Animations AnimationManager::advancePlaying(double time)
{
    // Takes both mutexes together without a deadlock; the second is needed for the erase from the
    // reset queue.
    const std::scoped_lock lock(playingMutex_, resetMutex_);
    Animations finished;
    // The highest priority comes first, since a target gives a later, lower one only the weight
    // that is still free.
    for (auto level = playing_.rbegin(); level != playing_.rend(); ++level) {
        for (const auto& animation : level->second) {
            if (animation->getStartTime() == notStarted)
                animation->setStartTime(time);
            if (animation->update(time, level->first)) {
                // A queued reset would otherwise set the start time to now after this evaluation
                // and so rewind a running animation.
                resetQueue_.erase(animation);
                keepWithinCycle(*animation, time);
            } else {
                finished.push_back(animation);
            }
        }
    }
    // Removed only after the loop, as erasing from a list while it is walked would invalidate its
    // iterators.
    for (const auto& animation : finished)
        removeFromPlaying(animation);
    // isPlayingAny() looks only at whether the map is empty, so emptied priorities must not stay.
    std::erase_if(playing_, [](const auto& level) { return level.second.empty(); });
    return finished;
}

void AnimationManager::applyQueuedResets(double time)
{
    const std::lock_guard lock(resetMutex_);
    for (const auto& animation : resetQueue_)
        evaluateAtStart(*animation, time);
    resetQueue_.clear();
}

void AnimationManager::notify(Animation* animation, AnimationEvent event)
{
    std::unique_lock lock(observerMutex_);
    // The copy holds references, so an observer may unregister itself or others during the round.
    // One removed meanwhile still gets this event.
    const auto observers = observers_;
    lock.unlock();
    for (const auto& observer : observers)
        observer->event(animation, event);
}

FindAnimationManagerVisitor::FindAnimationManagerVisitor() : NodeVisitor(TRAVERSE_ALL_CHILDREN)
{
    // The override is combined with each node's mask, so that a node hidden by a mask of 0 is
    // visited too.
    setNodeMaskOverride(~osg::Node::NodeMask{0});
}

void FindAnimationManagerVisitor::apply(osg::Node& node)
{
    if (auto* manager = dynamic_cast<osgAnimation::BasicAnimationManager*>(node.getUpdateCallback()))
        found_.push_back({manager, &node});
    traverse(node);
}

AnimationManager* swapAnimationManager(osg::Node* node)
{
    if (!node)
        throw NQ::Exception("Cannot change animation manager: null-pointer node specified!", -1);
    FindAnimationManagerVisitor finder;
    node->accept(finder);
    if (finder.found().empty())
        throw NQ::Exception("Cannot swap animation manager: no basic manager found!", -1);
    if (finder.found().size() > 1)
        utilsLogger.warn() << "More than one BasicAnimationManager found in the node!";

    // The finder's reference keeps the basic manager alive when its node lets go of it below.
    const auto& [basic, carrier] = finder.found().front();
    // The new manager holds clones, so pointers to the basic manager's animations are not its own;
    // playAnimation() ignores them, and they must be looked up again by name.
    auto* manager = new AnimationManager(*basic);
    carrier->setUpdateCallback(manager);
    return manager;
}

} // namespace NQosgAnimation
