#pragma once

#include <osgAnimation/AnimationManagerBase>
#include <osgAnimation/BasicAnimationManager>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace NQosgAnimation {

/// Plays the animations of a model, as the update callback of a node above it, and reports their events.
///
/// An operation that takes a name throws NQ::Exception when no animation has it; of two that share one, it means the
/// later. One that takes a pointer ignores null. Observers are called with no lock held and may call any operation.
class AnimationManager : public osgAnimation::AnimationManagerBase {
public:
    using Animation = osgAnimation::Animation;

    enum class TimeMode {
        SIMULATION,    ///< The time given to update().
        INSTANCE_TIMER ///< That of osg::Timer::instance().
    };

    enum class AnimationEvent {
        START,
        STOP, ///< Paused or stopped by a call.
        END   ///< An animation that plays once is over.
    };

    class Observer : public osg::Referenced {
    public:
        virtual void event(Animation* animation, AnimationEvent event) = 0;
    };

    /// Links the update callbacks of uniforms as well as those that the library's visitor knows.
    class LinkVisitor : public osgAnimation::LinkVisitor {
    public:
        LinkVisitor();

        using osgAnimation::LinkVisitor::apply;

        /// Geodes and drawables come here too.
        void apply(osg::Node& node) override;
    };

    AnimationManager();

    /// Takes clones of the other manager's animations and its automatic-link flag, and nothing else.
    explicit AnimationManager(const AnimationManagerBase& other, const osg::CopyOp& copyOp = {});
    AnimationManager(const AnimationManager& other, const osg::CopyOp& copyOp = {});

    META_Object(NQosgAnimation, AnimationManager)

        void registerAnimation(Animation* animation) override;

    /// Starts it from its beginning. A higher priority outweighs a lower one; within one, animations mix by weight.
    /// An animation that is not this manager's is ignored.
    void playAnimation(Animation* animation, int priority = 0, float weight = 1.0f);
    void playAnimation(const std::string& name, int priority = 0, float weight = 1.0f);

    /// Leaves the model as it stands. True when the animation was playing.
    bool pauseAnimation(Animation* animation);
    bool pauseAnimation(const std::string& name);
    void pauseAll();

    /// Pauses and resets. True when the animation was playing.
    bool stopAnimation(Animation* animation);
    bool stopAnimation(const std::string& name);
    void stopAll();

    /// Takes it, and what no playing animation drives of the model, back to its start: at the next update() on the
    /// simulation clock, at once on the timer.
    void resetAnimation(Animation* animation);
    void resetAnimation(const std::string& name);

    bool isPlaying(const Animation* animation) const;
    bool isPlaying(const std::string& name) const;
    bool isPlayingByName(const std::string& name) const;

    /// After pauseAnimation() of the last playing one it stays true until the next update().
    bool isPlayingAny() const;

    /// Whether it is one of this manager's.
    bool findAnimation(const Animation* animation) const;

    /// The first one of that name.
    Animation* findAnimation(const std::string& name) const;

    /// Throws NQ::Exception for null.
    void registerObserver(Observer* observer);
    void unregisterObserver(Observer* observer);

    TimeMode getTimeMode() const { return timeMode_; }

    /// Start times that are already set are not converted.
    void setTimeMode(TimeMode mode) { timeMode_ = mode; }

    void update(double time) override;

private:
    using Animations = osgAnimation::AnimationList;

    Animation* animationNamed(const std::string& name) const;
    double startTime() const;

    /// Needs playingMutex_. An emptied priority stays.
    void removeFromPlaying(const Animation* animation);
    void pauseEverything(bool reset);

    /// Returns the animations that have finished.
    Animations advancePlaying(double time);
    void applyQueuedResets(double time);
    void notify(Animation* animation, AnimationEvent event);

    TimeMode timeMode_ = TimeMode::SIMULATION;

    // Each mutex guards the member below it.
    mutable std::mutex playingMutex_;
    std::map<int, Animations> playing_; ///< By priority, then in the order of their starts.
    std::mutex resetMutex_;
    std::set<osg::ref_ptr<Animation>> resetQueue_;
    std::mutex observerMutex_;
    std::set<osg::ref_ptr<Observer>> observers_;
};

/// Collects, depth first and whatever their node masks, the nodes whose own update callback is a basic manager.
class FindAnimationManagerVisitor : public osg::NodeVisitor {
public:
    struct Found {
        osg::ref_ptr<osgAnimation::BasicAnimationManager> manager;
        osg::Node* node;
    };

    FindAnimationManagerVisitor();

    using NodeVisitor::apply;
    void apply(osg::Node& node) override;

    const std::vector<Found>& found() const { return found_; }

private:
    std::vector<Found> found_;
};

/// Replaces the first basic manager at or below the node by an AnimationManager, which its node then owns.
/// Throws NQ::Exception for null, and when there is no basic manager.
AnimationManager* swapAnimationManager(osg::Node* node);

} // namespace NQosgAnimation
