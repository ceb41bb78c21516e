#pragma once

#include "scene/shaders/StageShaders.h"

namespace NQosg {

/// Multiplies the opacity by the uniform nq_Visibility, and discards the fragments that are all but invisible.
class VisibilityShaderComponent : public InjectingComponent {
public:
    VisibilityShaderComponent();
    VisibilityShaderComponent(const VisibilityShaderComponent& other,
                              const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY)
        : InjectingComponent(other, copyOp)
    {
    }

    META_Object(NQosg, VisibilityShaderComponent);
};

} // namespace NQosg
