#pragma once

#include <osg/ShaderAttribute>

namespace NQosg {

/// Fades what lies below its state set by the float uniform nq_AlphaCoeff, which whoever installs it supplies.
class AlphaCoeffShaderAttribute : public osg::ShaderAttribute {
public:
    /// With true only the opacity fades, with false the diffuse colour too.
    explicit AlphaCoeffShaderAttribute(bool aSrcAlpha = true);
};

} // namespace NQosg
