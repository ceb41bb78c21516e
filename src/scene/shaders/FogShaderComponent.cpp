#include "scene/shaders/FogShaderComponent.h"

namespace NQosg {
namespace {

std::string uniformDeclarations(osg::Fog::Mode mode, const std::string& fog)
{
    const std::string declare = "uniform float nq_" + fog;
    return mode == osg::Fog::LINEAR ? declare + "Start;\n" + declare + "End;\n" : declare + "Density;\n";
}

/// 1 where there is no fog, 0 in full fog.
std::string factor(osg::Fog::Mode mode, const std::string& fog)
{
    const std::string distance = "s" + fog + "Distance";
    const std::string density = "nq_" + fog + "Density";
    const std::string log2OfE = "1.442695";
    switch (mode) {
    case osg::Fog::LINEAR:
        return "(nq_" + fog + "End - " + distance + ")/(nq_" + fog + "End - nq_" + fog + "Start)";
    case osg::Fog::EXP:
        return "exp(-" + density + "*" + distance + ")";
    default:
        return "exp2(-" + density + "*" + density + "*" + distance + "*" + distance + "*" + log2OfE + ")";
    }
}

} // namespace

FogShaderComponent::FogShaderComponent(const osg::Fog* fog, unsigned index)
{
    const std::string name = "Fog" + std::to_string(index);
    const std::string vertexCode = "\tfloat s" + name + "Distance = length(sModelViewPosition.xyz);\n\tVertex_" + name +
                                   "Factor = clamp(" + factor(fog->getMode(), name) + ", 0.0, 1.0);\n";
    const std::string fragmentCode =
        "\tOut_Color.rgb = mix(nq_" + name + "Color, Out_Color.rgb, " + previousStage(name + "Factor") + ");\n";

    StageShaders shaders;
    shaders.addVarying(position::fogDeclarations, "float", name + "Factor");
    shaders.vertex->addCodeInjection(position::fogDeclarations, uniformDeclarations(fog->getMode(), name));
    shaders.vertex->addCodeInjection(position::fog, vertexCode);
    shaders.fragment->addCodeInjection(position::fogDeclarations, "uniform vec3 nq_" + name + "Color;\n");
    shaders.fragment->addCodeInjection(position::fog, fragmentCode);
    shaders.addTo(*this);
}

} // namespace NQosg
