/*
 * Keeps a script's error in a traversal from ending more than the child or camera callback that
 * raised it. GuardedGroup::traverse() guards its children one by one, while GuardedCameraCallbacks
 * wraps the callbacks of a view's cameras for as long as it lives and then puts them back. Both
 * catch nqlua::Error only, bring the visitor back to where it stood before the call, and log the
 * failure; other exceptions pass through. A cull visitor needs a CullState for that, other
 * visitors just their node path cut back.
 */
#include "runtime/GuardedGroup.h"

#include "foundation/Logger.h"
#include "lua/Error.h"

#include <osgUtil/CullVisitor>
#include <osgViewer/View>

#include <optional>

namespace nqi {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.Viewer");

/// What a cull traversal of one child of the scene pushes on the cull visitor, and pops again where it ends in order:
/// what is kept to put it back where a script's error ends the traversal half way.
class CullState {
public:
    // Notes depths and current pointers rather than copying the stacks, so it must be built right
    // before the guarded call and can only undo what was pushed since.
    explicit CullState(osgUtil::CullVisitor& cull)
        : path_(cull.getNodePath().size()),
          graph_(cull.getCurrentStateGraph()),
          bin_(cull.getCurrentRenderBin()),
          modelViews_(cull.getModelViewStack().size()),
          projections_(cull.getProjectionStack().size()),
          masks_(cull.getCurrentCullingSet().getFrustum().getMaskStack().size()),
          traversalMask_(cull.getTraversalMask()),
          settings_(cull)
    {
    }

    void restore(osgUtil::CullVisitor& cull) const
    {
        // An exception skips the pops that accept() would have done: a path 3 deep before the call
        // and 7 deep at the error is cut back to 3.
        cull.getNodePath().resize(path_);
        // The parent test stops at the root graph; popping that too would leave a null current
        // graph for the next test to follow.
        while (cull.getCurrentStateGraph() != graph_ && cull.getCurrentStateGraph()->_parent)
            cull.popStateSet();
        // Comes after the state sets are popped, since such a pop can change the current bin
        // itself.
        cull.setCurrentRenderBin(bin_);
        // Popped through the visitor, not resized, because each pop also takes back the eye points
        // and culling sets that go with the matrix.
        while (cull.getModelViewStack().size() > modelViews_)
            cull.popModelViewMatrix();
        while (cull.getProjectionStack().size() > projections_)
            cull.popProjectionMatrix();
        // Must follow the matrix pops: each matrix brings its own culling set, and the depth was
        // measured on the one that is current again only now.
        while (cull.getCurrentCullingSet().getFrustum().getMaskStack().size() > masks_)
            cull.popCurrentMask();
        cull.setTraversalMask(traversalMask_);
        cull.setCullSettings(settings_);
    }

private:
    std::size_t path_;
    osgUtil::StateGraph* graph_;
    osgUtil::RenderBin* bin_;
    std::size_t modelViews_;
    std::size_t projections_;
    std::size_t masks_;
    osg::Node::NodeMask traversalMask_;
    osg::CullSettings settings_;
};

/// A camera's own callback, run so that a script's error in it ends it alone.
class CameraCallbackGuard : public osg::Callback {
public:
    CameraCallbackGuard(osg::Callback* held, const char* traversal) : held_(held), traversal_(traversal) {}

    osg::Callback* held() const { return held_.get(); }

    bool run(osg::Object* object, osg::Object* data) override
    {
        auto* visitor = dynamic_cast<osg::NodeVisitor*>(data);
        auto* cull = dynamic_cast<osgUtil::CullVisitor*>(visitor);
        // Filled for a cull visitor only; for other visitors the depth of the node path is enough.
        std::optional<CullState> state;
        if (cull)
            state.emplace(*cull);
        const std::size_t depth = visitor ? visitor->getNodePath().size() : 0;
        try {
            return held_->run(object, data);
        } catch (const nqlua::Error& error) {
            if (state)
                state->restore(*cull);
            else if (visitor)
                visitor->getNodePath().resize(depth);
            reportTraversalFailure(traversal_, error);
            // Whatever the held callback had not reached by then, such as the camera's children,
            // is left out of this traversal.
            return true;
        }
    }

private:
    osg::ref_ptr<osg::Callback> held_;
    const char* traversal_;
};

osg::Callback* callbackOf(const osg::Camera& camera, GuardedCameraCallbacks::Kind kind)
{
    switch (kind) {
    case GuardedCameraCallbacks::EVENT:
        return const_cast<osg::Callback*>(camera.getEventCallback());
    case GuardedCameraCallbacks::UPDATE:
        return const_cast<osg::Callback*>(camera.getUpdateCallback());
    case GuardedCameraCallbacks::CULL:
        return const_cast<osg::Callback*>(camera.getCullCallback());
    }
    return nullptr;
}

void setCallbackOf(osg::Camera& camera, GuardedCameraCallbacks::Kind kind, osg::Callback* callback)
{
    switch (kind) {
    case GuardedCameraCallbacks::EVENT:
        camera.setEventCallback(callback);
        break;
    case GuardedCameraCallbacks::UPDATE:
        camera.setUpdateCallback(callback);
        break;
    case GuardedCameraCallbacks::CULL:
        camera.setCullCallback(callback);
        break;
    }
}

const char* traversalOf(GuardedCameraCallbacks::Kind kind)
{
    return kind == GuardedCameraCallbacks::EVENT ? "event" : kind == GuardedCameraCallbacks::UPDATE ? "update" : "cull";
}

} // namespace

// Covers the view's main camera and its slaves. A camera without a callback of this kind needs no
// guard.
GuardedCameraCallbacks::GuardedCameraCallbacks(osgViewer::View& view, Kind kind) : kind_(kind)
{
    std::vector<osg::Camera*> cameras{view.getCamera()};
    for (unsigned slave = 0; slave < view.getNumSlaves(); ++slave)
        cameras.push_back(view.getSlave(slave)._camera.get());
    for (osg::Camera* camera : cameras) {
        osg::Callback* callback = camera ? callbackOf(*camera, kind) : nullptr;
        // A callback that is a guard already belongs to whoever set it, so guards are not nested
        // and a camera met twice is wrapped once.
        if (!callback || dynamic_cast<CameraCallbackGuard*>(callback))
            continue;
        // The guard takes its reference before the camera's callback is replaced, as the camera
        // may hold the only other one.
        osg::ref_ptr<osg::Callback> guard = new CameraCallbackGuard(callback, traversalOf(kind));
        setCallbackOf(*camera, kind, guard.get());
        held_.emplace_back(camera, guard);
    }
}

GuardedCameraCallbacks::~GuardedCameraCallbacks()
{
    // A callback that the traversal set meanwhile stays.
    for (const auto& [camera, guard] : held_)
        if (callbackOf(*camera, kind_) == guard.get())
            setCallbackOf(*camera, kind_, static_cast<CameraCallbackGuard*>(guard.get())->held());
}

// With the function "draw" and the traversal "cull" the text reads "The function of draw that the
// cull traversal called failed: ..."; without a name, "of draw" drops out.
void reportTraversalFailure(const char* traversal, const nqlua::Error& error)
{
    logger.err().from(traversal + error.function())
        << "The function" << (error.function().empty() ? "" : " of " + error.function()) << " that the " << traversal
        << " traversal called failed: " << error.what();
}

void GuardedGroup::traverse(osg::NodeVisitor& visitor)
{
    // A copy, because a child's callbacks may change the group while the loop runs. The copy's
    // references keep a removed child alive until the loop ends; it is still visited this time,
    // and an added one waits for the next traversal.
    const osg::NodeList children = _children;
    const auto type = visitor.getVisitorType();
    if (auto* cull = dynamic_cast<osgUtil::CullVisitor*>(&visitor)) {
        for (const osg::ref_ptr<osg::Node>& child : children) {
            // Taken anew for each child, so a failure undoes that child's pushes and the next one
            // starts from the group's own state. What the failed child had already put into the
            // render bins stays there.
            const CullState state(*cull);
            try {
                child->accept(visitor);
            } catch (const nqlua::Error& error) {
                state.restore(*cull);
                reportTraversalFailure("cull", error);
            }
        }
        return;
    }
    // Visitors of other types run unguarded: an error in one child reaches the caller and the
    // remaining children are skipped.
    if (type != osg::NodeVisitor::EVENT_VISITOR && type != osg::NodeVisitor::UPDATE_VISITOR) {
        for (const osg::ref_ptr<osg::Node>& child : children)
            child->accept(visitor);
        return;
    }
    // Measured once for all children, as accept() leaves the path as it found it and the catch
    // below cuts it back after a failure.
    const std::size_t depth = visitor.getNodePath().size();
    for (const osg::ref_ptr<osg::Node>& child : children)
        try {
            child->accept(visitor);
        } catch (const nqlua::Error& error) {
            visitor.getNodePath().resize(depth);
            reportTraversalFailure(type == osg::NodeVisitor::EVENT_VISITOR ? "event" : "update", error);
        }
}

} // namespace nqi
