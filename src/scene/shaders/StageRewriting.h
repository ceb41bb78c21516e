#pragma once

#include <osg/Program>

namespace NQosg {

/// Turns the program's stages from GLSL 1.50 into GLSL 1.10 where the OpenGL version asks for that. The rewriting
/// is textual: it finds only declarations that start a line, and must not be repeated on a text.
void rewriteStages(osg::Program& program, float glVersion);

} // namespace NQosg
