#include "runtime/ShaderConversion.h"

#include "scene/shaders/UniformSetVisitor.h"

#include <osg/Group>

namespace nqi {

void convertForShaders(osg::Node& node)
{
    // The visitor's root must be a group; a fresh one also lets any node through.
    const osg::ref_ptr<osg::Group> root = new osg::Group;
    root->addChild(&node);
    NQosgUtil::UniformSetVisitor visitor;
    root->accept(visitor);
    root->removeChild(&node);
}

} // namespace nqi
