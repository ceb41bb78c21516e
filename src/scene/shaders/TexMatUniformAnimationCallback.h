#pragma once

#include <osg/Callback>
#include <osg/Uniform>
#include <osg/observer_ptr>

namespace NQosg {

/// The update callback of a texture-matrix uniform that scrolls the texture. It stays with the first matrix uniform
/// that it is called for, as long as that one exists.
class TexMatUniformAnimationCallback : public osg::UniformCallback {
public:
    /// The speeds along u and v, in texture sizes per second of simulation time.
    TexMatUniformAnimationCallback(float u_factor, float v_factor);

    void operator()(osg::Uniform* uniform, osg::NodeVisitor* visitor) override;

private:
    osg::observer_ptr<osg::Uniform> animated_; ///< Weak, for the uniform owns its callback.
    float uFactor_;
    float vFactor_;
};

} // namespace NQosg
