/*
 * Describes to the Lua library index the C++ types from which scripts build texture-based shader
 * parts: texture unit states, the components and attributes that use them, and the context details
 * held by a realize operation. Each declaration pairs a script-side name with a C++ member, and
 * the trailing strings name the parameters. No rendering logic lives here, so a call from a script
 * goes to the bound C++ member. registerNQosgNamespace is the entry point and hands the whole set
 * of declarations to the index.
 */
#include "bindings/NQosg/NQosgNamespace.h"

#include "bindings/osg/Conversions.h"
#include "lua/Declare.h"
#include "scene/shaders/AlphaCoeffShaderAttribute.h"
#include "scene/shaders/RealizeOperation.h"
#include "scene/shaders/TexMatUniformAnimationCallback.h"
#include "scene/shaders/TextureShaderComponent.h"
#include "scene/shaders/TextureUnitState.h"
#include "scene/shaders/Vocabulary.h"

#include <osg/TexMat>
#include <osg/Texture>

namespace nqlua {
namespace {

using NQosg::GLContextInfo;
using NQosg::RealizeOperation;
using NQosg::TextureShaderComponent;
using NQosg::TextureUnitState;

// Classes and enums are declared under their full dotted names, while free functions are grouped
// under the bare namespace name. These strings are what scripts refer to, so changing one breaks
// scripts even though the C++ still compiles.
void declareNQosg(LibraryIndex& index)
{
    using State = TextureUnitState;

    // clang-format off
    Class<NQosg::TexMatUniformAnimationCallback, Bases<osg::Object>>(index, "NQosg.TexMatUniformAnimationCallback")
        .constructor<float, float>("u_factor", "v_factor");

    // No Bases are listed, so this type is bound on its own and not as an osg::Object. A script
    // supplies both numbers at construction or neither; setting just one is left to the setters.
    Class<GLContextInfo>(index, "NQosg.GLContextInfo")
        .constructor<>()
        .constructor<float, int>("version", "maxNumOfVertexAttribs")
        .method("getVersionNumber", &GLContextInfo::getVersionNumber)
        .method("setVersionNumber", &GLContextInfo::setVersionNumber, "versionNumber")
        .method("getMaxNumberOfVertexAttribs", &GLContextInfo::getMaxNumberOfVertexAttribs)
        .method("setMaxNumberOfVertexAttribs", &GLContextInfo::setMaxNumberOfVertexAttribs, "maxNum");

    // The version and attribute accessors repeat those of GLContextInfo, so a script can reach the
    // two values without fetching the context info first. There is no constructor with values, so
    // they are set after construction.
    Class<RealizeOperation, Bases<osg::GraphicsOperation>>(index, "NQosg.RealizeOperation")
        .constructor<>()
        .method("getContextInfo", &RealizeOperation::getContextInfo)
        .method("getVersionNumber", &RealizeOperation::getVersionNumber)
        .method("setVersionNumber", &RealizeOperation::setVersionNumber, "versionNumber")
        .method("getMaxNumberOfVertexAttribs", &RealizeOperation::getMaxNumberOfVertexAttribs)
        .method("setMaxNumberOfVertexAttribs", &RealizeOperation::setMaxNumberOfVertexAttribs, "maxNum");

    // The enumerators are reached straight through State, without naming Type, because the C++
    // enum is unscoped. A new texture kind needs its own line here before scripts can name it.
    Enum<State::Type>(index, "NQosg.TextureUnitState.Type")
        .value("DIFFUSE_TEXTURE_ID", State::DIFFUSE_TEXTURE_ID)
        .value("OPACITY_TEXTURE_ID", State::OPACITY_TEXTURE_ID)
        .value("REFLECTION_TEXTURE_ID", State::REFLECTION_TEXTURE_ID)
        .value("EMISSIVE_TEXTURE_ID", State::EMISSIVE_TEXTURE_ID)
        .value("SPECULAR_TEXTURE_ID", State::SPECULAR_TEXTURE_ID)
        .value("NORMALMAP_TEXTURE_ID", State::NORMALMAP_TEXTURE_ID)
        .value("SHADOW_TEXTURE_ID", State::SHADOW_TEXTURE_ID)
        .value("AMBIENT_TEXTURE_ID", State::AMBIENT_TEXTURE_ID)
        .value("LIGHTPROJ_TEXTURE_ID", State::LIGHTPROJ_TEXTURE_ID)
        .value("UNKNOWN_TEXTURE_ID", State::UNKNOWN_TEXTURE_ID);

    Enum<State::BlendMode>(index, "NQosg.TextureUnitState.BlendMode")
        .value("ADDITIVE", State::ADDITIVE)
        .value("MODULATE", State::MODULATE)
        .value("NORMAL", State::NORMAL)
        .value("SUBTRACT", State::SUBTRACT)
        .value("OVERLAY", State::OVERLAY);

    // Plain member pointers work here because each name resolves to a single function. If one of
    // these methods gains an overload in C++, its line stops compiling until the intended
    // signature is chosen.
    Class<State, Bases<osg::Object>>(index, "NQosg.TextureUnitState")
        .constructor<>()
        .method("getTexture", &State::getTexture)
        .method("setTexture", &State::setTexture, "tex")
        .method("getTexMat", &State::getTexMat)
        .method("setTexMat", &State::setTexMat, "texMat")
        .method("getUnit", &State::getUnit)
        .method("setUnit", &State::setUnit, "unit")
        .method("getType", &State::getType)
        .method("setType", &State::setType, "type")
        .method("getLayer", &State::getLayer)
        .method("setLayer", &State::setLayer, "layer")
        .method("getBlendMode", &State::getBlendMode)
        .method("setBlendMode", &State::setBlendMode, "blendMode")
        .method("getAlpha", &State::getAlpha)
        .method("setAlpha", &State::setAlpha, "alpha")
        .method("getIsMap", &State::getIsMap)
        .method("setIsMap", &State::setIsMap, "isMap")
        .method("getIsMask", &State::getIsMask)
        .method("setIsMask", &State::setIsMask, "isMask");

    // The first four form two pairs, one for texture kinds and one for blend modes, each with a
    // lookup by name and one by id. MULTITEXCOORD_SHADER_COMPONENT is spelled like a constant but
    // is bound as a function that takes an index.
    Functions(index, "NQosg")
        .function("textureIdByName", NQosg::textureIdByName, "name")
        .function("nameByTextureId", NQosg::nameByTextureId, "id")
        .function("blendModeByName", NQosg::blendModeByName, "name")
        .function("nameByBlendMode", NQosg::nameByBlendMode, "id")
        .function("MULTITEXCOORD_SHADER_COMPONENT", NQosg::MULTITEXCOORD_SHADER_COMPONENT, "index");

    Class<TextureShaderComponent, Bases<osg::ShaderComponent>>(index, "NQosg.TextureShaderComponent")
        .constructor<>()
        .method("getTextureUnitState", &TextureShaderComponent::getTextureUnitState)
        .method("textureUnitState", &TextureShaderComponent::textureUnitState)
        .method("setTextureUnitState", &TextureShaderComponent::setTextureUnitState, "tus")
        .method("compare", &TextureShaderComponent::compare, "other");

    // Just the constructors are bound for this type; what else a script may do with it has to come
    // from the osg::ShaderAttribute base.
    Class<NQosg::AlphaCoeffShaderAttribute, Bases<osg::ShaderAttribute>>(index, "NQosg.AlphaCoeffShaderAttribute")
        .constructor<>()
        .constructor<bool>("aSrcAlpha");
    // clang-format on
}

} // namespace

// declareNQosg sits in the unnamed namespace, so this function is how other source files get at
// it. It is passed as a template argument, which means it must be a function known at compile
// time.
void registerNQosgNamespace(LibraryIndex& index)
{
    index.include<declareNQosg>();
}

} // namespace nqlua
