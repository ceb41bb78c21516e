/*
 * Generates the GLSL code for all texture units of one program. The constructor walks the states
 * and fills shaders_ with injections and attributes_ with the vertex attributes that they read.
 * Defines come once per type; then each texture gets a sampler, its coordinates and a step that
 * mixes a colour or bends the normal. The injection position, not the unit, decides the order of
 * the layers.
 */
#include "scene/shaders/TextureCode.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace NQosg {
namespace {

// The types whose bottom layer is mixed onto an nq_Material colour instead of onto their own
// variable.
bool hasMaterialColor(int type)
{
    return type == TextureUnitState::DIFFUSE_TEXTURE_ID || type == TextureUnitState::EMISSIVE_TEXTURE_ID ||
           type == TextureUnitState::SPECULAR_TEXTURE_ID || type == TextureUnitState::AMBIENT_TEXTURE_ID;
}

/// Shadow maps and projected lights have none: the lighting text samples them, at coordinates of its own.
bool hasColorVariable(int type)
{
    return hasMaterialColor(type) || type == TextureUnitState::OPACITY_TEXTURE_ID ||
           type == TextureUnitState::REFLECTION_TEXTURE_ID || type == TextureUnitState::NORMALMAP_TEXTURE_ID;
}

bool isReflection(const TextureUnitState& state)
{
    return state.getType() == TextureUnitState::REFLECTION_TEXTURE_ID;
}

std::string upperCase(std::string text)
{
    for (char& letter : text)
        letter = std::toupper(letter, std::locale::classic());
    return text;
}

std::string weightLiteral(float weight)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    // The fixed format and classic locale give a float literal with a point, such as 1.0 for 1,
    // whatever the user's locale. Weights are rounded to tenths: 0.37 becomes 0.4. Infinity and
    // NaN, which have no literal, count as 1.0.
    text << std::fixed << std::setprecision(1) << (std::isfinite(weight) ? weight : 1.0f);
    return text.str();
}

float layerPosition(double first, const TextureUnitState& state)
{
    // Layer 2 of a colour lands at 0.11 + 2 * 0.001 = 0.112. Up to layer 9, normal steps stay
    // before the first colour step, and colour steps before textOpacity.
    return static_cast<float>(state.getLayer() * position::layerStep + first);
}

std::string sample(const TextureUnitState& state)
{
    const std::string name = state.textureName();
    // The macro for reflections is the one that declareReflectionCoordinates defines under the
    // same name.
    const std::string coordinates = isReflection(state) ? "TEXCOORD_FUNC_" + name : previousStage(name + "UV.xy");
    return "texture(nq_" + name + "Tex, " + coordinates + ")." + defines::swizzle(state.getUnit());
}

const TextureUnitState* findMask(const StatesByUnit& states, const TextureUnitState& map)
{
    // The first mask of the same type and layer wins. Null means that the weight alone decides,
    // and is also the answer for a state that is not a map.
    for (const auto& [unit, state] : states)
        if (map.getIsMap() && state->getIsMask() && state->getType() == map.getType() &&
            state->getLayer() == map.getLayer())
            return state;
    return nullptr;
}

} // namespace

TextureCode::TextureCode(const StatesByUnit& states)
{
    std::set<int> types;
    std::set<std::string> names;
    for (const auto& [unit, state] : states) {
        const int type = state->getType();
        if (type == INSTANCE_MATRICES_TEXTURE_ID || nameByTextureId(type).empty())
            continue;
        // Comes before the check for a colour variable, so types that are sampled elsewhere still
        // get their define and factor.
        if (types.insert(type).second)
            defineType(type);
        // A state that has lost its conflicting flags may now bear the name of another.
        if (!hasColorVariable(type) || !names.insert(state->textureName()).second)
            continue;

        shaders_.fragment->addCodeInjection(position::textureDeclarations,
                                            "uniform sampler2D nq_" + state->textureName() + "Tex;\n");
        if (isReflection(*state))
            declareReflectionCoordinates(*state);
        else
            declareCoordinates(*state);

        // The sampler and coordinates of a mask are needed by the map that it belongs to, but it
        // has no mixing step of its own.
        if (state->getIsMask())
            continue;
        if (type == TextureUnitState::NORMALMAP_TEXTURE_ID)
            perturbNormal(*state);
        else
            mixColor(*state, findMask(states, *state));
    }
}

void TextureCode::defineType(int type)
{
    const std::string name = nameByTextureId(type);
    // The define goes into all three stages, so that code in any of them can test for the type.
    for (const auto& shader : {shaders_.vertex, shaders_.geometry, shaders_.fragment})
        shader->addCodeInjection(position::textureDefines, "#define NQ_GL_" + upperCase(name) + "\n");
    shaders_.fragment->addCodeInjection(position::textureDeclarations, "uniform float nq_" + name + "TexFactor;\n");
}

void TextureCode::declareCoordinates(const TextureUnitState& state)
{
    const std::string name = state.textureName();
    const std::string attribute = "osg_MultiTexCoord" + std::to_string(state.getUnit());
    // The composer reserves the locations of these names before it hands out free ones.
    attributes_.insert(attribute);

    osg::Shader& vertex = *shaders_.vertex;
    vertex.addCodeInjection(position::textureDeclarations, "in vec4 " + attribute + ";\n");
    std::string coordinates = attribute;
    if (state.getTexMat()) {
        vertex.addCodeInjection(position::textureDeclarations, "uniform mat4 nq_" + name + "TexMat;\n");
        coordinates = "nq_" + name + "TexMat*" + attribute;
    }
    shaders_.addVarying(position::textureDeclarations, "vec4", name + "UV");
    vertex.addCodeInjection(position::textureCoordinates, "\tVertex_" + name + "UV = " + coordinates + ";\n");
}

void TextureCode::declareReflectionCoordinates(const TextureUnitState& state)
{
    const std::string name = state.textureName();
    // Computed from the normal in the fragment stage, so no vertex attribute is read.
    std::string coordinates = "reflectionTexCoord(sNormalN)";
    if (state.getTexMat()) {
        const std::string matrix = "nq_" + name + "TexMat";
        shaders_.vertex->addCodeInjection(position::textureDeclarations, "uniform mat4 " + matrix + ";\n");
        shaders_.addVarying(position::textureDeclarations, "vec2", name + "Scale");
        // Only the two scale factors of the matrix are used; a translation in it has no effect on
        // a reflection.
        shaders_.vertex->addCodeInjection(position::textureCoordinates, "\tVertex_" + name + "Scale = vec2(" + matrix +
                                                                            "[0][0], " + matrix + "[1][1]);\n\n");
        coordinates += "*" + previousStage(name + "Scale");
    }
    // A macro is expanded where the texture is sampled. That is in the colour steps, after normal
    // mapping, so the reflection follows the perturbed normal.
    shaders_.fragment->addCodeInjection(position::textureDeclarations,
                                        "#define TEXCOORD_FUNC_" + name + " " + coordinates + "\n");
}

// Not behind GL_FRAGMENT_PRECISION_HIGH: desktop GLSL 1.10 leaves it undefined though its fragments are high precision.
void TextureCode::perturbNormal(const TextureUnitState& state)
{
    const std::string uv = previousStage(state.textureName() + "UV.xy");
    // Reads and writes sNormalN, so each further layer bends the result of the one below it.
    const std::string code = "\tsNormalMapColor = " + sample(state) + ";\n" +
                             "\tsNormalN = perturb_normal(sNormalN, sEyeVecN, sNormalMapColor, " + uv + ");\n";
    shaders_.fragment->addCodeInjection(layerPosition(position::normalMapping, state), code);
}

// The bottom layer starts from the material colour, if its type has one, and ignores its blend
// mode. Higher layers start from what the layers below left in the colour variable. With an alpha
// of 0.5 and a mask, the weight is 0.5 times the mask's sample, so where the mask is 0 the colour
// stays as it was.
void TextureCode::mixColor(const TextureUnitState& state, const TextureUnitState* mask)
{
    const bool isBottom = state.getLayer() == 0;
    const std::string typeName = nameByTextureId(state.getType());
    const std::string color = "s" + typeName + "Color";
    const std::string base = isBottom && hasMaterialColor(state.getType()) ? "nq_Material" + typeName : color;
    const std::string blend = "Blend" + nameByBlendMode(isBottom ? TextureUnitState::NORMAL : state.getBlendMode());
    const std::string weight = weightLiteral(state.getAlpha()) + (mask ? "*" + sample(*mask) : "");
    const std::string code =
        "\t" + color + " = mix(" + base + ", " + blend + "(" + base + ", " + sample(state) + "), " + weight + ");\n";
    shaders_.fragment->addCodeInjection(layerPosition(position::colorMixing, state), code);
}

} // namespace NQosg
