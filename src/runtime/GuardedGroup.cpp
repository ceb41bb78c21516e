#include "runtime/GuardedGroup.h"

#include "foundation/Logger.h"
#include "lua/Error.h"

#include <osgUtil/CullVisitor>

namespace nqi {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.Viewer");

/// What a cull traversal of one child of the scene pushes on the cull visitor, and pops again where it ends in order:
/// what is kept to put it back where a script's error ends the traversal half way.
class CullState {
public:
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
        cull.getNodePath().resize(path_);
        while (cull.getCurrentStateGraph() != graph_ && cull.getCurrentStateGraph()->_parent)
            cull.popStateSet();
        cull.setCurrentRenderBin(bin_);
        while (cull.getModelViewStack().size() > modelViews_)
            cull.popModelViewMatrix();
        while (cull.getProjectionStack().size() > projections_)
            cull.popProjectionMatrix();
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

} // namespace

void reportTraversalFailure(const char* traversal, const nqlua::Error& error)
{
    logger.err().from(traversal + error.function())
        << "The function" << (error.function().empty() ? "" : " of " + error.function()) << " that the " << traversal
        << " traversal called failed: " << error.what();
}

void GuardedGroup::traverse(osg::NodeVisitor& visitor)
{
    const osg::NodeList children = _children;
    const auto type = visitor.getVisitorType();
    if (auto* cull = dynamic_cast<osgUtil::CullVisitor*>(&visitor)) {
        for (const osg::ref_ptr<osg::Node>& child : children) {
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
    if (type != osg::NodeVisitor::EVENT_VISITOR && type != osg::NodeVisitor::UPDATE_VISITOR) {
        for (const osg::ref_ptr<osg::Node>& child : children)
            child->accept(visitor);
        return;
    }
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
