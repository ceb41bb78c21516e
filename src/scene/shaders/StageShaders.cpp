/*
 * Builds the injected text that carries a value from the vertex to the fragment stage, and hands a
 * feature's three shaders to a component.
 */
#include "scene/shaders/StageShaders.h"

namespace NQosg {

void StageShaders::addVarying(float declarationPosition, const std::string& type, const std::string& name)
{
    vertex->addCodeInjection(declarationPosition, "out " + type + " Vertex_" + name + ";\n");
    // The index goes inside the macro's argument, so the pasted prefix yields
    // Vertex_<name>[VERTICES_OUT].
    geometry->addCodeInjection(declarationPosition, "in " + type + " " + previousStage(name + "[VERTICES_OUT]") +
                                                        ";\nout " + type + " Geometry_" + name + ";\n");
    // Uses i, so its position must stay between loopHead and loopEnd.
    geometry->addCodeInjection(position::varyingPassThrough,
                               "\t\tGeometry_" + name + " = " + previousStage(name + "[i]") + ";\n");
    fragment->addCodeInjection(declarationPosition, "in " + type + " " + previousStage(name) + ";\n");
}

void StageShaders::addTo(osg::ShaderComponent& component) const
{
    component.addShader(vertex);
    component.addShader(fragment);
    component.addShader(geometry);
}

std::string previousStage(const std::string& name)
{
    return "PREV_SHADER_STAGE(" + name + ")";
}

} // namespace NQosg
