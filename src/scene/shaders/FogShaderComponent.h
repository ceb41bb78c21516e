#pragma once

#include "scene/shaders/StageShaders.h"

#include <osg/Fog>

namespace NQosg {

/// Per-vertex fog, in the mode that the fog has at construction. It reads the uniforms nq_Fog<index>Color and
/// nq_Fog<index>Start and nq_Fog<index>End (linear fog) or nq_Fog<index>Density.
class FogShaderComponent : public InjectingComponent {
public:
    FogShaderComponent(const osg::Fog* fog, unsigned index);
};

} // namespace NQosg
