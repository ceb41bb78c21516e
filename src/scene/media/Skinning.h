#pragma once

#include <osg/NodeVisitor>
#include <osgAnimation/RigGeometry>
#include <osgAnimation/RigTransformHardware>

namespace NQosgAnimation {

/// Skins one rig geometry in the composed vertex shader or, where its state set has a program with a vertex and a
/// fragment shader, in the library's way with those. It wires the geometry up in the first update that finds it
/// complete; from then on an update costs one matrix for each bone.
class RigTransformGPU : public osgAnimation::RigTransformHardware {
public:
    RigTransformGPU() = default;

    /// A transform serves one geometry, so a copy starts afresh.
    RigTransformGPU(const RigTransformGPU&, const osg::CopyOp&) {}

    META_Object(NQosgAnimation, RigTransformGPU);

    void operator()(osgAnimation::RigGeometry& geometry) override;

    /// Always true: the library calls it before the skeleton is known, and the work waits for that.
    bool prepareData(osgAnimation::RigGeometry&) override { return true; }

protected:
    bool init(osgAnimation::RigGeometry& geometry) override;

private:
    bool initWithProgram(osgAnimation::RigGeometry& geometry, osg::Program& program);
    bool createPalette(osgAnimation::RigGeometry& geometry);
    void addSkinningState(osgAnimation::RigGeometry& geometry);
    void followBones(osgAnimation::RigGeometry& geometry);
};

/// A rig geometry with a RigTransformGPU. NQ_GL_MAX_BONES_COUNT must be defined above it, as getBonesCount() or more.
class RigGeometryGPU : public osgAnimation::RigGeometry {
public:
    RigGeometryGPU();
    explicit RigGeometryGPU(const RigGeometry& other, const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY);

    META_Object(NQosgAnimation, RigGeometryGPU);

    /// The bones that move a vertex noticeably. They are counted once.
    int getBonesCount() const;

private:
    mutable int bonesCount_ = -1;
};

/// Puts a RigGeometryGPU in the place of every rig geometry of the geodes that it visits, hidden ones included.
class RigGeometryReplacer : public osg::NodeVisitor {
public:
    RigGeometryReplacer();

    using NodeVisitor::apply;
    void apply(osg::Geode& geode) override;

    int getMaxBonesCount() const { return maxBonesCount_; }

private:
    int maxBonesCount_ = 0;
};

/// Moves the skinning of a model into the vertex shader. The node must not be null.
void replaceRigGeometry(osg::Node* node);

} // namespace NQosgAnimation
