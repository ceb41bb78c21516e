#pragma once

#include "scene/shaders/StageShaders.h"

namespace NQosg {

/// From OpenGL 3.2 on programs are written in GLSL 1.50, and below it in GLSL 1.10.
bool usesGlsl150(float glVersion);

/// The shaders that every composed program starts from: the texts of glsl/ at their positions.
/// Throws NQ::Exception for a version below 2.0.
StageShaders makeBaseShaders(float glVersion);

/// The vertex shader that a VertexShaderComponent with the bindings "nq_BoneWeight0" to "nq_BoneWeight3" needs to
/// skin its geometry. It takes effect where NQ_GL_RIG_ANIMATION and NQ_GL_MAX_BONES_COUNT are defined.
osg::ref_ptr<osg::Shader> makeSkinningShader();

} // namespace NQosg
