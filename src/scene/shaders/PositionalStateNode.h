#pragma once

#include <osg/Node>

namespace NQosgUtil {

/// A leaf that is placed after the scene. When it is culled, it copies the lights that the cull has met into the
/// uniforms nq_Light<n>, nq_Light<n>Position, nq_Light<n>Direction and nq_Light<n>Att of the rendering camera, in
/// eye space. Of several lights with one number the last wins.
class PositionalStateNode : public osg::Node {
public:
    void traverse(osg::NodeVisitor& visitor) override;
};

} // namespace NQosgUtil
