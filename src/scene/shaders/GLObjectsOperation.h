#pragma once

#include <osg/GraphicsThread>
#include <osgUtil/GLObjectsVisitor>

namespace NQosgUtil {

/// Compiles GL objects like the library's visitor, hidden nodes included, and applies each state set on its way
/// down, so that the composed programs are built now and not in the first frame that needs them.
class GLObjectsVisitor : public osgUtil::GLObjectsVisitor {
public:
    explicit GLObjectsVisitor(Mode mode);

    using osgUtil::GLObjectsVisitor::apply;

    /// Geodes arrive here too.
    void apply(osg::Node& node) override;
    void apply(osg::Drawable& drawable) override;

private:
    template <class Visited>
    void applyInItsState(Visited& visited);
};

/// Runs once on a graphics context, and compiles a subgraph there.
class GLObjectsOperation : public osg::GraphicsOperation {
public:
    /// With null it compiles every camera of the context.
    explicit GLObjectsOperation(osg::Node* subgraph);

    using GraphicsOperation::operator();
    void operator()(osg::GraphicsContext* context) override;

private:
    osg::ref_ptr<osg::Node> subgraph_;
    GLObjectsVisitor visitor_;
};

} // namespace NQosgUtil
