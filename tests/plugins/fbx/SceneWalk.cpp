/*
 * Runs one update traversal at a given time, with a static counter that numbers the calls 1, 2, 3
 * across all scenes.
 */
#include "plugins/fbx/SceneWalk.h"

#include <osg/FrameStamp>
#include <osgUtil/UpdateVisitor>

namespace test {

void update(osg::Node& node, double seconds)
{
    static unsigned frame = 0;
    osg::ref_ptr stamp = new osg::FrameStamp;
    stamp->setSimulationTime(seconds);
    stamp->setReferenceTime(seconds);
    stamp->setFrameNumber(++frame);
    osgUtil::UpdateVisitor visitor;
    visitor.setFrameStamp(stamp.get());
    node.accept(visitor);
}

} // namespace test
