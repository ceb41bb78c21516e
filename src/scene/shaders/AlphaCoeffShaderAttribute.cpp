/*
 * Builds a fragment shader out of code injections that multiply colours by nq_AlphaCoeff, and
 * attaches it through an InjectingComponent. Preprocessor defines in the injected code pick the
 * variable to scale, so the same attribute works whether opacity comes from the diffuse colour or
 * not.
 */
#include "scene/shaders/AlphaCoeffShaderAttribute.h"

#include "scene/shaders/StageShaders.h"
#include "scene/shaders/Vocabulary.h"

namespace NQosg {

AlphaCoeffShaderAttribute::AlphaCoeffShaderAttribute(bool aSrcAlpha)
{
    setType(attributeType(ALPHA_COEFF_ATTRIBUTE));
    setDataVariance(DYNAMIC); // As in makeShaderAttribute().

    osg::ref_ptr shader = new osg::Shader(osg::Shader::FRAGMENT);
    shader->addCodeInjection(position::alphaCoeffDeclarations, "uniform float nq_AlphaCoeff;\n");
    shader->addCodeInjection(position::alphaCoeff, "#ifdef NQ_GL_OPACITY_FROM_DIFFUSE\n"
                                                   "\tsDiffuseColor.a *= nq_AlphaCoeff;\n"
                                                   "#else\n"
                                                   "\tsOpacityColor.a *= nq_AlphaCoeff;\n"
                                                   "#endif\n");
    if (!aSrcAlpha) {
        // Scales rgb alone, since under NQ_GL_OPACITY_FROM_DIFFUSE the code injected above already
        // scales sDiffuseColor.a.
        const std::string fadeColor = "\tsDiffuseColor.rgb *= nq_AlphaCoeff;\n";
        shader->addCodeInjection(position::alphaCoeff, fadeColor);
        // Without a diffuse texture the colour is not known before the material mixing.
        shader->addCodeInjection(position::alphaCoeffOfMaterial, "#ifndef NQ_GL_DIFFUSE\n" + fadeColor + "#endif\n");
    }
    // The component goes in first because addShader() hands the shader to the component set at
    // that time.
    setShaderComponent(new InjectingComponent);
    addShader(shader);
}

} // namespace NQosg
