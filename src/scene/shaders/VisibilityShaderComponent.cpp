/*
 * Injects the declaration of nq_Visibility and its use into a fragment shader: an alpha of 0.5 at
 * a visibility of 0.001 becomes 0.0005, below the limit, and the fragment is discarded.
 */
#include "scene/shaders/VisibilityShaderComponent.h"

namespace NQosg {

VisibilityShaderComponent::VisibilityShaderComponent()
{
    osg::ref_ptr shader = new osg::Shader(osg::Shader::FRAGMENT);
    shader->addCodeInjection(position::visibilityDeclarations, "uniform float nq_Visibility;\n");
    shader->addCodeInjection(position::visibility, "\tsOpacityColor.a *= nq_Visibility;\n"
                                                   "\tif (sOpacityColor.a < 0.001)\n"
                                                   "\t\tdiscard;\n");
    addShader(shader);
}

} // namespace NQosg
