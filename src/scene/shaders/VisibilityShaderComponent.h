#pragma once

#include <osg/Shader>

namespace NQosg {

/// Multiplies the opacity by the uniform nq_Visibility, and discards the fragments that are all but invisible.
class VisibilityShaderComponent : public osg::ShaderComponent {
public:
    VisibilityShaderComponent();
    VisibilityShaderComponent(const VisibilityShaderComponent& other,
                              const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY)
        : ShaderComponent(other, copyOp)
    {
    }

    META_Object(NQosg, VisibilityShaderComponent);
};

} // namespace NQosg
