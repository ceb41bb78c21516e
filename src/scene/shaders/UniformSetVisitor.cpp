/*
 * Walks a subgraph and rewrites the state sets it meets from fixed-function attributes into
 * uniforms, defines and shader components. The apply() overloads lead to applyStateSet(), which
 * runs the material, lighting, texture and fog steps on one state set; osgText::Text takes its own
 * way through composeText(). For textures, the user values become a TextureUnitState, which yields
 * the uniforms and, through the shared TextureComponentCache, the component. Materials and light
 * models are removed once read, so a second pass finds nothing to convert there.
 */
#include "scene/shaders/UniformSetVisitor.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "scene/shaders/ComposedText.h"
#include "scene/shaders/FogShaderComponent.h"
#include "scene/shaders/TextureShaderComponent.h"
#include "scene/shaders/TextureUserValues.h"
#include "scene/shaders/VisibilityShaderComponent.h"

#include <osg/Geode>
#include <osg/LightModel>
#include <osg/Material>
#include <osg/ShapeDrawable>
#include <osg/TextureBuffer>
#include <osg/ValueObject>
#include <osg/io_utils>
#include <osgText/Text>

#include <optional>
#include <set>

namespace NQosgUtil {
namespace {

using namespace NQosg;
using NQ::Logger::Level;
using OverrideValue = osg::StateAttribute::OverrideValue;

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgUtil.UniformSetVisitor");

constexpr osg::Node::NodeMask everyNode = 0xFFFFFFFF;
constexpr unsigned fixedFunctionLights = 8;

/// An attribute of a state set with the override value that it is set with.
template <class Attribute>
struct Setting {
    // A missing pair or an attribute of another class leaves the pointer null, which the callers
    // test. The reference held here keeps the attribute alive after it is removed from its state
    // set.
    explicit Setting(const osg::StateSet::RefAttributePair* pair)
        : attribute(pair ? dynamic_cast<Attribute*>(pair->first.get()) : nullptr), value(pair ? pair->second : 0)
    {
    }

    osg::ref_ptr<Attribute> attribute;
    OverrideValue value;
};

osg::Vec3 rgb(const osg::Vec4& color)
{
    return {color.r(), color.g(), color.b()};
}

const char* switchText(OverrideValue value)
{
    return value & osg::StateAttribute::ON ? "enabled!" : "disabled!";
}

template <class Value>
void addUniform(osg::StateSet& stateSet, const std::string& name, const Value& content, OverrideValue value)
{
    // Replaces a uniform of the same name, along with any callback on it, unlike updateUniform().
    stateSet.addUniform(new osg::Uniform(name.c_str(), content), value);
}

/// Keeps a uniform that is there already, for an animation may drive it.
template <class Value>
void updateUniform(osg::StateSet& stateSet, const char* name, const Value& content, OverrideValue value)
{
    const auto type = std::is_same_v<Value, float> ? osg::Uniform::FLOAT : osg::Uniform::FLOAT_VEC4;
    const osg::ref_ptr uniform = stateSet.getOrCreateUniform(name, type);
    uniform->set(content);
    stateSet.addUniform(uniform, value);
}

/// The one colour of a drawable that has one.
std::optional<osg::Vec4> overallColor(const osg::Drawable& drawable)
{
    // osgText::Text goes to composeText() instead, so this serves the other kinds of text.
    if (const auto* text = dynamic_cast<const osgText::TextBase*>(&drawable))
        return text->getColor();

    // Every shape has a colour array, but one that was never coloured means to inherit its material.
    const auto* shape = dynamic_cast<const osg::ShapeDrawable*>(&drawable);
    if (!drawable.asGeometry() || (shape && shape->getColor() == osg::Vec4(1, 1, 1, 1)))
        return std::nullopt;

    // Per-vertex colours and arrays of another element type, such as Vec4ubArray, give no overall
    // colour.
    const auto* colors = dynamic_cast<const osg::Vec4Array*>(drawable.asGeometry()->getColorArray());
    if (!colors || colors->empty() || colors->getBinding() != osg::Array::BIND_OVERALL)
        return std::nullopt;
    return colors->front();
}

void applyOverallColor(osg::Drawable& drawable)
{
    const auto color = overallColor(drawable);
    if (!color)
        return;
    // applyMaterial() writes the shininess uniform, so its presence tells of a converted material
    // whose diffuse colour must stay.
    osg::StateSet& stateSet = *drawable.getOrCreateStateSet();
    // The material wins, also when an earlier visit has converted it.
    if (!stateSet.getUniform(uniforms::materialShininess))
        stateSet.getOrCreateUniform(uniforms::materialDiffuse, osg::Uniform::FLOAT_VEC4)->set(*color);
}

TextureUserValues readUserValues(const osg::StateSet& stateSet, unsigned unit)
{
    const auto read = [&](const char* field, auto& value, Level levelWhenMissing) {
        const std::string key = textureUserValueKey(unit, field);
        // A missing field leaves the default of TextureUserValues in place, such as layer 0 or
        // alpha 1, so incomplete data still describes a texture.
        if (!stateSet.getUserValue(key, value))
            logger.stream(levelWhenMissing) << "Cannot find UserData (key = " << key << ")";
    };
    TextureUserValues values;
    read("type", values.type, Level::err);
    read("type_ext", values.typeExt, Level::warn);
    read("layer", values.layer, Level::warn);
    read("alpha", values.alpha, Level::warn);
    read("blend_mode", values.blendMode, Level::warn);
    return values;
}

int textureType(const std::string& name, const osg::Texture& texture, unsigned unit)
{
    const int type = textureIdByName(name);
    if (type != TextureUnitState::UNKNOWN_TEXTURE_ID)
        return type;

    // The default "Automatic" is no type name, so it lands here too.
    logger.warn() << "Unknown texture type " << name;
    if (dynamic_cast<const osg::TextureBuffer*>(&texture))
        return INSTANCE_MATRICES_TEXTURE_ID;
    // The first nine units take the types in enum order, then the sequence repeats: unit 5 gives
    // NORMALMAP_TEXTURE_ID, and unit 10 gives 10 % 9 = 1, OPACITY_TEXTURE_ID.
    return static_cast<int>(unit % TextureUnitState::UNKNOWN_TEXTURE_ID);
}

float readFactor(const osg::StateSet& stateSet, int type)
{
    float factor = 1;
    stateSet.getUserValue(textureFactorKey(nameByTextureId(type)), factor);
    return factor;
}

osg::ref_ptr<TextureUnitState> describeUnit(osg::StateSet& stateSet, unsigned unit, osg::Texture& texture)
{
    const TextureUserValues values = readUserValues(stateSet, unit);
    osg::ref_ptr state = new TextureUnitState;
    state->setTexture(&texture);
    state->setUnit(static_cast<int>(unit));
    state->setType(textureType(values.type, texture, unit));
    state->setLayer(values.layer);
    state->setAlpha(values.alpha);
    state->setBlendMode(blendModeByName(values.blendMode));
    // The two searches are independent and case-sensitive: "mapmask" sets both flags, and "Map"
    // sets neither.
    state->setIsMap(values.typeExt.find("map") != std::string::npos);
    state->setIsMask(values.typeExt.find("mask") != std::string::npos);
    state->setTexMat(dynamic_cast<osg::TexMat*>(stateSet.getTextureAttribute(unit, osg::StateAttribute::TEXMAT)));

    logger.debug() << "Found texture:\n\ttype = \"" << nameByTextureId(state->getType())
                   << "\" (id = " << state->getType() << ")\n\ttype_ext = " << values.typeExt
                   << "\n\tlayer = " << values.layer << "\n\talpha = " << values.alpha
                   << "\n\tblend_mode = " << values.blendMode
                   << "\n\tfactor = " << readFactor(stateSet, state->getType());
    return state;
}

void applySwizzle(osg::StateSet& stateSet, unsigned unit, const osg::Texture& texture)
{
    const osg::Image* image = texture.getNumImages() > 0 ? texture.getImage(0) : nullptr;
    // GL samples the colour channels that a format lacks as 0 and a lacking alpha as 1. The define
    // spreads a single channel over all four, and reads two channels as grey with alpha.
    if (image && image->getPixelFormat() == GL_RED)
        stateSet.setDefine(defines::swizzle(unit), "rrrr");
    else if (image && image->getPixelFormat() == GL_RG)
        stateSet.setDefine(defines::swizzle(unit), "rrrg");
}

/// The name under which the program will sample the texture: the composer takes map and mask in one for neither.
std::string sampledName(const TextureUnitState& state)
{
    if (state.getIsMap() && state.getIsMask())
        return nameByTextureId(state.getType()) + std::to_string(state.getLayer());
    return state.textureName();
}

void addTextureUniforms(osg::StateSet& stateSet, const TextureUnitState& state, OverrideValue value)
{
    const float factor = readFactor(stateSet, state.getType());
    // Layer 0 of Diffuse gives nq_Diffuse0Tex, nq_DiffuseTexFactor and, with a matrix,
    // nq_Diffuse0TexMat. The factor has no layer in its name, so all layers of a type in one state
    // set share it.
    const std::string stem = "nq_" + sampledName(state);
    addUniform(stateSet, stem + "Tex", state.getUnit(), value);
    addUniform(stateSet, "nq_" + nameByTextureId(state.getType()) + "TexFactor", factor, value);
    // The uniform holds a copy of the matrix, so later changes to the TexMat do not reach it.
    if (state.getTexMat())
        addUniform(stateSet, stem + "TexMat", osg::Matrixf(state.getTexMat()->getMatrix()), value);
}

} // namespace

UniformSetVisitor::UniformSetVisitor(bool switchOnVBO) : NodeVisitor(TRAVERSE_ALL_CHILDREN), switchOnVBO_(switchOnVBO)
{
    // The override is combined with each node's own mask, so that even a node with mask 0 is
    // visited.
    setTraversalMask(everyNode);
    setNodeMaskOverride(everyNode);
    // Dead entries go before a new pass, which keeps the list that componentFor() scans from
    // growing with them.
    TextureComponentCache::instance().purge();
}

void UniformSetVisitor::apply(osg::Node& node)
{
    logger.debug() << "Applying node " << node.getName() << "...";
    // Only a return to the root is caught; other nodes with several parents come through once per
    // parent.
    if (root_ == &node)
        throw NQ::Exception("Uniform Set Visitor: reuse is not allowed! Please create a new instance of visitor.", -1);
    if (!root_) {
        root_ = &node;
        if (!node.asGroup())
            throw NQ::Exception("Uniform Set Visitor: Root node is not a group!", -1);
    }
    applyStateSet(node.getStateSet());
    logger.debug() << "Node " << node.getName() << " applied!";
    traverse(node);
}

void UniformSetVisitor::apply(osg::Geode& geode)
{
    logger.debug() << "Applying geode " << geode.getName() << "...";
    applyStateSet(geode.getStateSet());
    traverse(geode);
    logger.debug() << "Geode " << geode.getName() << " applied!";
}

void UniformSetVisitor::apply(osg::Drawable& drawable)
{
    logger.debug() << "Applying drawable (" << drawable.libraryName() << "::" << drawable.className() << ") "
                   << drawable.getName() << "...";
    if (auto* text = dynamic_cast<osgText::Text*>(&drawable)) {
        composeText(*text, *this);
    } else {
        // This comes first because it may create the state set that is read next, and so that a
        // material in it overwrites the colour.
        applyOverallColor(drawable);
        applyStateSet(drawable.getStateSet());
    }
    if (switchOnVBO_)
        drawable.setUseVertexBufferObjects(true);
    logger.debug() << "Drawable " << drawable.getName() << " applied!";
}

void UniformSetVisitor::applyStateSet(osg::StateSet* stateSet)
{
    if (!stateSet)
        return;

    // A state set shared by several nodes arrives here more than once. By then its material is
    // gone, and applyTextures() stops at the first component it finds.
    applyMaterial(stateSet);
    applyLighting(stateSet);
    applyTextures(stateSet);
    applyFog(stateSet);
    if (stateSet->getUniform(uniforms::visibility))
        stateSet->setAttribute(makeShaderAttribute(attributeType(VISIBILITY_ATTRIBUTE), new VisibilityShaderComponent));
    logger.debug() << "Uniforms count is " << stateSet->getUniformList().size() << " on the " << stateSet
                   << " stateset";
}

void UniformSetVisitor::applyMaterial(osg::StateSet* stateSet)
{
    const auto [material, value] = Setting<osg::Material>(stateSet->getAttributePair(osg::StateAttribute::MATERIAL));
    if (!material)
        return;

    // Only the front face is read; different back colours are lost with the material.
    constexpr auto front = osg::Material::FRONT;
    updateUniform(*stateSet, uniforms::materialAmbient, material->getAmbient(front), value);
    updateUniform(*stateSet, uniforms::materialDiffuse, material->getDiffuse(front), value);
    updateUniform(*stateSet, uniforms::materialEmissive, material->getEmission(front), value);
    updateUniform(*stateSet, uniforms::materialShininess, material->getShininess(front), value);
    updateUniform(*stateSet, uniforms::materialSpecular, material->getSpecular(front), value);
    logger.debug() << "Material:\n\tdiffuse = " << material->getDiffuse(front)
                   << "\n\tambient = " << material->getAmbient(front)
                   << "\n\temissive = " << material->getEmission(front)
                   << "\n\tspecular = " << material->getSpecular(front)
                   << "\n\tshininess = " << material->getShininess(front) << "\n\tvalue = " << value;
    // With the material gone, a second visit returns early and leaves the uniforms at whatever an
    // animation has set since.
    stateSet->removeAttribute(osg::StateAttribute::MATERIAL);
}

void UniformSetVisitor::applyLighting(osg::StateSet* stateSet)
{
    for (const auto& [mode, value] : stateSet->getModeList()) {
        if (mode == GL_LIGHTING) {
            stateSet->setDefine(defines::lighting, value);
            logger.debug() << "Lighting " << switchText(value);
        } else if (mode >= GL_LIGHT0 && mode < GL_LIGHT0 + fixedFunctionLights) {
            // GL_LIGHT0 to GL_LIGHT7 are consecutive, so GL_LIGHT2 gives light 2.
            stateSet->setDefine(defines::light(mode - GL_LIGHT0), value);
            logger.debug() << "Light " << mode - GL_LIGHT0 << switchText(value);
        }
    }

    const auto [model, value] = Setting<osg::LightModel>(stateSet->getAttributePair(osg::StateAttribute::LIGHTMODEL));
    if (model) {
        // Only the ambient colour is carried over, with its alpha set to 1; the other settings of
        // the light model go when it is removed.
        const osg::Vec4 intensity(rgb(model->getAmbientIntensity()), 1);
        addUniform(*stateSet, uniforms::lightModelAmbientIntensity, intensity, value);
        stateSet->removeAttribute(osg::StateAttribute::LIGHTMODEL);
    }
}

void UniformSetVisitor::applyTextures(osg::StateSet* stateSet)
{
    // Without this set, two units named Diffuse0 would both write nq_Diffuse0Tex, and the later
    // unit number would replace the first.
    std::set<std::string> names;
    // Units must be filled without gaps: with textures on 0 and 2, the loop ends at 1 and unit 2
    // stays unconverted.
    for (unsigned unit = 0;; ++unit) {
        const auto [texture, value] =
            Setting<osg::Texture>(stateSet->getTextureAttributePair(unit, osg::StateAttribute::TEXTURE));
        if (!texture)
            return;

        logger.debug() << "Processing unit " << unit;
        // Beyond the composed units the attribute types are those of the fog and the skinning.
        const bool isComposed = unit < MAX_TEXTURE_UNITS;
        const auto type = MULTITEXCOORD_SHADER_COMPONENT(unit);
        // A second conversion would describe the unit without its texture matrix, which the first
        // one removed from the state set.
        if (isComposed && stateSet->getAttribute(type)) {
            logger.warn() << "Already has TextureShaderComponent, breaking!";
            return;
        }

        // Keeps OSG from rescaling images whose sides are not powers of two.
        texture->setResizeNonPowerOfTwoHint(false);
        applySwizzle(*stateSet, unit, *texture);
        const auto state = describeUnit(*stateSet, unit, *texture);
        // Of several units with one name the program keeps the lowest.
        if (names.insert(sampledName(*state)).second)
            addTextureUniforms(*stateSet, *state, value);
        if (isComposed)
            stateSet->setAttribute(makeShaderAttribute(type, TextureComponentCache::instance().componentFor(state)),
                                   value);
        // This must follow describeUnit(), which reads the matrix; the unit state holds its own
        // reference from then on.
        stateSet->removeTextureAttribute(unit, osg::StateAttribute::TEXMAT);
        stateSet->removeTextureAttribute(unit, osg::StateAttribute::TEXENV);
    }
}

void UniformSetVisitor::applyFog(osg::StateSet* stateSet)
{
    const auto [fog, value] = Setting<osg::Fog>(stateSet->getAttributePair(osg::StateAttribute::FOG));
    if (!fog)
        return;

    // Unlike the material, the fog stays in the state set, so a second visit makes a new component
    // and new uniforms.
    stateSet->setAttribute(makeShaderAttribute(attributeType(FOG_ATTRIBUTE), new FogShaderComponent(fog, 0)));
    addUniform(*stateSet, "nq_Fog0Color", rgb(fog->getColor()), value);
    // Linear fog is defined by a start and an end distance, the exponential modes by a density, so
    // only the uniforms of the current mode are written.
    if (fog->getMode() == osg::Fog::LINEAR) {
        addUniform(*stateSet, "nq_Fog0Start", fog->getStart(), value);
        addUniform(*stateSet, "nq_Fog0End", fog->getEnd(), value);
    } else {
        addUniform(*stateSet, "nq_Fog0Density", fog->getDensity(), value);
    }
}

} // namespace NQosgUtil
