#include "scene/shaders/GLObjectsOperation.h"

#include "foundation/Logger.h"

#include <osg/Camera>
#include <osg/GraphicsContext>
#include <osg/Scissor>

namespace NQosgUtil {
namespace {

const auto& visitorLogger = NQ::Logger::Registry::category("nq_osg.NQosgUtil.GLObjectsVisitor");
const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgUtil.GLObjectsOperation");

constexpr osg::Node::NodeMask everyNode = 0xFFFFFFFF;

} // namespace

GLObjectsVisitor::GLObjectsVisitor(Mode mode) : osgUtil::GLObjectsVisitor(mode)
{
    visitorLogger.info() << "Creating...";
    setTraversalMask(everyNode);
    setNodeMaskOverride(everyNode);
    visitorLogger.info() << "Created!";
}

template <class Visited>
void GLObjectsVisitor::applyInItsState(Visited& visited)
{
    osg::State* state = getState();
    const bool composes = visited.getStateSet() && (getMode() & COMPILE_STATE_ATTRIBUTES) && state &&
                          state->getShaderCompositionEnabled();
    if (composes) {
        state->pushStateSet(visited.getStateSet());
        state->apply();
    }
    osgUtil::GLObjectsVisitor::apply(visited);
    if (composes)
        state->popStateSet();
}

void GLObjectsVisitor::apply(osg::Node& node)
{
    applyInItsState(node);
}

void GLObjectsVisitor::apply(osg::Drawable& drawable)
{
    applyInItsState(drawable);
}

GLObjectsOperation::GLObjectsOperation(osg::Node* subgraph)
    : GraphicsOperation("GLObjectsOperation", false),
      subgraph_(subgraph),
      visitor_(GLObjectsVisitor::COMPILE_DISPLAY_LISTS | GLObjectsVisitor::COMPILE_STATE_ATTRIBUTES)
{
    logger.info() << "Creating...";
    logger.info() << "Created!";
}

void GLObjectsOperation::operator()(osg::GraphicsContext* context)
{
    // A text compiles itself by drawing, which must not show in the frame that has just been drawn.
    const osg::ref_ptr noPixels = new osg::StateSet;
    noPixels->setAttributeAndModes(new osg::Scissor(0, 0, 0, 0),
                                   osg::StateAttribute::ON | osg::StateAttribute::OVERRIDE);
    osg::State& state = *context->getState();
    state.pushStateSet(noPixels);
    state.apply();

    visitor_.setState(&state);
    if (subgraph_) {
        logger.info() << "Operation on subgraph...";
        subgraph_->accept(visitor_);
        logger.info() << "Operation on subgraph done!";
    } else {
        for (osg::Camera* camera : context->getCameras()) {
            logger.info() << "Operation on camera...";
            camera->accept(visitor_);
            logger.info() << "Operation on camera done!";
        }
    }
    // Back to the defaults: the state must not point at attributes that may be gone by the next frame.
    state.popStateSet();
    state.apply();
}

} // namespace NQosgUtil
