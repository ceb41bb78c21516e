/*
 * Builds the script-side declarations of osg::StateAttribute and osg::StateSet, with the enums
 * that their methods take. Calls that fit the library's own signature are bound directly; the rest
 * go through small wrappers that choose an overload, check a texture unit or turn a library map
 * into a vector of tuples. Readers of lists copy what they find, so a script holds a snapshot,
 * while setters act on the state set itself. Modes and override values cross the border as plain
 * int, because they are bit flags that scripts combine. The wrappers keep no state of their own.
 */
#include "bindings/osg/Declarations.h"

#include <osg/Node>
#include <osg/StateSet>
#include <osg/Texture>

#include <iostream>

namespace nqlua {
namespace {

using osg::StateAttribute;
using osg::StateSet;
using osg::Uniform;
using Type = StateAttribute::Type;

/// Type, member, attribute and override value.
using AttributeEntry = std::tuple<Type, unsigned, osg::ref_ptr<StateAttribute>, int>;
using ModeEntry = std::tuple<GLMode, int>;
using UniformEntry = std::tuple<osg::ref_ptr<Uniform>, int>;

/// The library grows its lists of texture units up to the one set; no driver offers more units than these.
constexpr unsigned textureUnits = 256;

// Hands an accepted unit back unchanged, so that the check can stand inside the argument list of a
// setter. The setters for texture modes and attributes pass through here because they are the
// calls that make the library's lists longer: without the limit, one call with unit 4000000000
// would ask for that many lists.
unsigned textureUnit(unsigned unit)
{
    // The bound is exclusive: 255 passes and 256 does not. The message repeats the limit as text,
    // so it has to change together with textureUnits.
    require(unit < textureUnits, "unit is outside 0 to 255");
    return unit;
}

/// Scripts have always read the override values of texture attributes on standard error as well.
std::vector<AttributeEntry> attributeEntries(const StateSet::AttributeList& attributes, bool reportValues)
{
    // The entries follow the order of the map, by type and then by member, and not the order in
    // which a script set the attributes. An empty map gives an empty vector.
    std::vector<AttributeEntry> entries;
    // The key is the type together with the member, so one type can occur several times: lights
    // number 0 and 1 are stored under (LIGHT, 0) and (LIGHT, 1) and give two entries.
    for (const auto& [key, pair] : attributes) {
        // The tuple takes its own reference to the attribute, so the attribute stays alive in the
        // script's list even if the state set drops it afterwards.
        entries.emplace_back(key.first, key.second, pair.first, static_cast<int>(pair.second));
        // Reading is not free of side effects when this is set: each entry writes one line and
        // flushes it. Only textureAttributeEntries asks for it; the list of plain attributes
        // passes false and stays silent.
        if (reportValues)
            std::cerr << "modevalue: " << pair.second << std::endl;
    }
    return entries;
}

// Serves both the modes of the state set and, through textureModeEntries, those of each texture
// unit, so a change to the tuple shows in both lists.
std::vector<ModeEntry> modeEntries(const StateSet::ModeList& modes)
{
    std::vector<ModeEntry> entries;
    // The cast does not check the number against the names given in declareEnums. A mode that has
    // no name there is still listed, with its number kept.
    for (const auto& [mode, value] : modes)
        entries.emplace_back(static_cast<GLMode>(mode), static_cast<int>(value));
    return entries;
}

// The position in the outer vector is the unit number. The library's list reaches only as far as
// the highest unit it was grown for, so the result may be shorter than the number of units the
// hardware has.
std::vector<std::vector<AttributeEntry>> textureAttributeEntries(const StateSet& self)
{
    std::vector<std::vector<AttributeEntry>> units;
    // A unit without attributes must still add its empty vector. With an attribute on unit 2 alone
    // the result has three lists, the first two empty; skipping those would make unit 2 look like
    // unit 0.
    for (const StateSet::AttributeList& attributes : self.getTextureAttributeList())
        units.push_back(attributeEntries(attributes, true));
    return units;
}

// Modes and attributes of texture units are kept in separate lists that grow separately, so this
// result and that of textureAttributeEntries can differ in length. After a mode is set on unit 3
// alone, this one has four lists and the other may have none. Index each by its own size.
std::vector<std::vector<ModeEntry>> textureModeEntries(const StateSet& self)
{
    std::vector<std::vector<ModeEntry>> units;
    for (const StateSet::ModeList& modes : self.getTextureModeList())
        units.push_back(modeEntries(modes));
    return units;
}

// The map is keyed by name, so the entries come in the order of the names. The name is left out of
// the tuple, since the uniform carries it.
std::vector<UniformEntry> uniformEntries(const StateSet& self)
{
    std::vector<UniformEntry> entries;
    for (const auto& [name, pair] : self.getUniformList())
        entries.emplace_back(pair.first, static_cast<int>(pair.second));
    return entries;
}

// Keeps "no such attribute" apart from an override value of 0. Zero is an ordinary answer, as an
// attribute set with OFF holds it, so a missing pair has to come back as an empty optional and not
// as a number.
std::optional<int> overrideOf(const StateSet::RefAttributePair* pair)
{
    return pair ? std::optional(static_cast<int>(pair->second)) : std::nullopt;
}

// Unlike overrideOf, this returns a number in every case. A name that the state set does not hold
// reads as ON, so the result cannot tell a script whether the uniform exists; getUniform can.
int uniformMode(const StateSet& self, const std::string& name)
{
    const StateSet::RefUniformPair* pair = self.getUniformPair(name);
    return pair ? static_cast<int>(pair->second) : StateAttribute::ON;
}

// Changes the override value by adding the uniform again under the name it already has; the
// library then keeps the one entry and updates its value.
void setUniformMode(StateSet& self, const std::string& name, int mode)
{
    // An unknown name ends the call with nothing changed and nothing reported. No uniform is
    // created here, as its type would not be known.
    if (Uniform* uniform = self.getUniform(name))
        self.addUniform(uniform, mode);
}

// Affects only the mode of the unit, for example whether GL_TEXTURE_2D is on there. An attribute
// already set on the unit stays as it is.
void setTextureMode(StateSet& self, unsigned unit, GLMode mode, int val)
{
    self.setTextureMode(textureUnit(unit), mode, val);
}

// Stores the attribute without switching on the modes that go with it. The script overload without
// a value also ends here and passes OFF, so both forms share the check of the unit.
void setTextureAttribute(StateSet& self, unsigned unit, StateAttribute* attrib, int val)
{
    self.setTextureAttribute(textureUnit(unit), attrib, val);
}

// Stores the attribute and also sets the modes it uses, so a 2D texture set with ON enables
// GL_TEXTURE_2D on that unit too. The overload without a value passes ON here, whereas the one of
// setTextureAttribute passes OFF; the two defaults must not be swapped.
void setTextureAttributeAndModes(StateSet& self, unsigned unit, StateAttribute* attrib, int val)
{
    self.setTextureAttributeAndModes(textureUnit(unit), attrib, val);
}

// Looks up the attribute that the unit already has for the type and sets the same object again
// with the new value, so the attribute itself is not copied.
void setTextureAttributeMode(StateSet& self, unsigned unit, Type attribType, int val)
{
    // C++ leaves the order of the arguments open, so the lookup may run with the raw unit before
    // the check does. It only reads, and the setter itself is not entered until the check has
    // passed.
    self.setTextureAttribute(textureUnit(unit), self.getTextureAttribute(unit, attribType), val);
}

// These names are what scripts write, so renaming one breaks the scripts that use it. Each name is
// paired by hand with the library's constant, and the two have to stay in step.
void declareEnums(LibraryIndex& index)
{
    // clang-format off
    Enum<GLMode>(index, "osg.StateAttribute.GLMode")
        .value("GL_ALPHA_TEST", GL_ALPHA_TEST)
        .value("GL_BLEND", GL_BLEND)
        .value("GL_CLIP_PLANE0", GL_CLIP_PLANE0)
        .value("GL_CLIP_PLANE1", GL_CLIP_PLANE1)
        .value("GL_CLIP_PLANE2", GL_CLIP_PLANE2)
        .value("GL_CLIP_PLANE3", GL_CLIP_PLANE3)
        .value("GL_CLIP_PLANE4", GL_CLIP_PLANE4)
        .value("GL_CLIP_PLANE5", GL_CLIP_PLANE5)
        .value("GL_COLOR_LOGIC_OP", GL_COLOR_LOGIC_OP)
        .value("GL_COLOR_MATERIAL", GL_COLOR_MATERIAL)
        .value("GL_CULL_FACE", GL_CULL_FACE)
        .value("GL_DEPTH_TEST", GL_DEPTH_TEST)
        .value("GL_DITHER", GL_DITHER)
        .value("GL_FOG", GL_FOG)
        .value("GL_LIGHTING", GL_LIGHTING)
        .value("GL_LIGHT0", GL_LIGHT0)
        .value("GL_LIGHT1", GL_LIGHT1)
        .value("GL_LIGHT2", GL_LIGHT2)
        .value("GL_LIGHT3", GL_LIGHT3)
        .value("GL_LIGHT4", GL_LIGHT4)
        .value("GL_LIGHT5", GL_LIGHT5)
        .value("GL_LIGHT6", GL_LIGHT6)
        .value("GL_LIGHT7", GL_LIGHT7)
        .value("GL_LINE_STIPPLE", GL_LINE_STIPPLE)
        .value("GL_NORMALIZE", GL_NORMALIZE)
        .value("GL_POINT_SMOOTH", GL_POINT_SMOOTH)
        .value("GL_POLYGON_OFFSET_FILL", GL_POLYGON_OFFSET_FILL)
        .value("GL_POLYGON_OFFSET_LINE", GL_POLYGON_OFFSET_LINE)
        .value("GL_POLYGON_OFFSET_POINT", GL_POLYGON_OFFSET_POINT)
        .value("GL_RESCALE_NORMAL", GL_RESCALE_NORMAL)
        .value("GL_SCISSOR_TEST", GL_SCISSOR_TEST)
        .value("GL_STENCIL_TEST", GL_STENCIL_TEST)
        .value("GL_TEXTURE_1D", GL_TEXTURE_1D)
        .value("GL_TEXTURE_2D", GL_TEXTURE_2D)
        .value("GL_TEXTURE_3D", GL_TEXTURE_3D)
        .value("GL_TEXTURE_GEN_Q", GL_TEXTURE_GEN_Q)
        .value("GL_TEXTURE_GEN_R", GL_TEXTURE_GEN_R)
        .value("GL_TEXTURE_GEN_S", GL_TEXTURE_GEN_S)
        .value("GL_TEXTURE_GEN_T", GL_TEXTURE_GEN_T);

    // With the member number, the type forms the key under which a state set stores an attribute.
    // Setting a second attribute with the same type and member replaces the first.
    Enum<Type>(index, "osg.StateAttribute.Type")
        .value("TEXTURE", StateAttribute::TEXTURE)
        .value("POLYGONMODE", StateAttribute::POLYGONMODE)
        .value("POLYGONOFFSET", StateAttribute::POLYGONOFFSET)
        .value("MATERIAL", StateAttribute::MATERIAL)
        .value("ALPHAFUNC", StateAttribute::ALPHAFUNC)
        .value("ANTIALIAS", StateAttribute::ANTIALIAS)
        .value("COLORTABLE", StateAttribute::COLORTABLE)
        .value("CULLFACE", StateAttribute::CULLFACE)
        .value("FOG", StateAttribute::FOG)
        .value("FRONTFACE", StateAttribute::FRONTFACE)
        .value("LIGHT", StateAttribute::LIGHT)
        .value("POINT", StateAttribute::POINT)
        .value("LINEWIDTH", StateAttribute::LINEWIDTH)
        .value("LINESTIPPLE", StateAttribute::LINESTIPPLE)
        .value("POLYGONSTIPPLE", StateAttribute::POLYGONSTIPPLE)
        .value("SHADEMODEL", StateAttribute::SHADEMODEL)
        .value("TEXENV", StateAttribute::TEXENV)
        .value("TEXENVFILTER", StateAttribute::TEXENVFILTER)
        .value("TEXGEN", StateAttribute::TEXGEN)
        .value("TEXMAT", StateAttribute::TEXMAT)
        .value("LIGHTMODEL", StateAttribute::LIGHTMODEL)
        .value("BLENDFUNC", StateAttribute::BLENDFUNC)
        .value("BLENDEQUATION", StateAttribute::BLENDEQUATION)
        .value("LOGICOP", StateAttribute::LOGICOP)
        .value("STENCIL", StateAttribute::STENCIL)
        .value("COLORMASK", StateAttribute::COLORMASK)
        .value("DEPTH", StateAttribute::DEPTH)
        .value("VIEWPORT", StateAttribute::VIEWPORT)
        .value("SCISSOR", StateAttribute::SCISSOR)
        .value("BLENDCOLOR", StateAttribute::BLENDCOLOR)
        .value("MULTISAMPLE", StateAttribute::MULTISAMPLE)
        .value("CLIPPLANE", StateAttribute::CLIPPLANE)
        .value("COLORMATRIX", StateAttribute::COLORMATRIX)
        .value("VERTEXPROGRAM", StateAttribute::VERTEXPROGRAM)
        .value("FRAGMENTPROGRAM", StateAttribute::FRAGMENTPROGRAM)
        .value("POINTSPRITE", StateAttribute::POINTSPRITE)
        .value("PROGRAM", StateAttribute::PROGRAM)
        .value("CLAMPCOLOR", StateAttribute::CLAMPCOLOR)
        .value("HINT", StateAttribute::HINT)
        .value("VALIDATOR", StateAttribute::VALIDATOR)
        .value("VIEWMATRIXEXTRACTOR", StateAttribute::VIEWMATRIXEXTRACTOR)
        .value("OSGNV_PARAMETER_BLOCK", StateAttribute::OSGNV_PARAMETER_BLOCK)
        .value("OSGNVEXT_TEXTURE_SHADER", StateAttribute::OSGNVEXT_TEXTURE_SHADER)
        .value("OSGNVEXT_VERTEX_PROGRAM", StateAttribute::OSGNVEXT_VERTEX_PROGRAM)
        .value("OSGNVEXT_REGISTER_COMBINERS", StateAttribute::OSGNVEXT_REGISTER_COMBINERS)
        .value("OSGNVCG_PROGRAM", StateAttribute::OSGNVCG_PROGRAM)
        .value("OSGNVSLANG_PROGRAM", StateAttribute::OSGNVSLANG_PROGRAM)
        .value("OSGNVPARSE_PROGRAM_PARSER", StateAttribute::OSGNVPARSE_PROGRAM_PARSER);

    // These are bit flags, not exclusive choices: ON is 1 and OVERRIDE is 2, so a forced mode is
    // 3, which has no name here. That is why the setters of StateSet take an int instead of this
    // enum.
    Enum<StateAttribute::Values>(index, "osg.StateAttribute.Values")
        .value("OFF", StateAttribute::OFF)
        .value("ON", StateAttribute::ON)
        .value("OVERRIDE", StateAttribute::OVERRIDE)
        .value("PROTECTED", StateAttribute::PROTECTED)
        .value("INHERIT", StateAttribute::INHERIT);

    // The mode decides whether the bin number and name count at all. Under
    // INHERIT_RENDERBIN_DETAILS they are ignored, so setBinNumber alone does not move anything to
    // another bin; setRenderBinDetails sets all three together.
    Enum<StateSet::RenderBinMode>(index, "osg.StateSet.RenderBinMode")
        .value("INHERIT_RENDERBIN_DETAILS", StateSet::INHERIT_RENDERBIN_DETAILS)
        .value("USE_RENDERBIN_DETAILS", StateSet::USE_RENDERBIN_DETAILS)
        .value("OVERRIDE_RENDERBIN_DETAILS", StateSet::OVERRIDE_RENDERBIN_DETAILS)
        .value("PROTECTED_RENDERBIN_DETAILS", StateSet::PROTECTED_RENDERBIN_DETAILS)
        .value("OVERRIDE_PROTECTED_RENDERBIN_DETAILS", StateSet::OVERRIDE_PROTECTED_RENDERBIN_DETAILS);

    // A hint also rewrites the render bin's mode, number and name, so a script that wants its own
    // bin must set the bin details after the hint, not before.
    Enum<StateSet::RenderingHint>(index, "osg.StateSet.RenderingHint")
        .value("DEFAULT_BIN", StateSet::DEFAULT_BIN)
        .value("OPAQUE_BIN", StateSet::OPAQUE_BIN)
        .value("TRANSPARENT_BIN", StateSet::TRANSPARENT_BIN);
    // clang-format on
}

} // namespace

// StateAttribute gets no constructor, since it is abstract; scripts make the concrete attributes
// that name it as their base. Its getTypeMemberPair is put together from getType and getMember and
// matches the key that orders the attribute lists.
void declareStateSets(LibraryIndex& index)
{
    declareEnums(index);

    // clang-format off
    Class<StateAttribute, Bases<osg::Object>>(index, "osg.StateAttribute")
        .method("asTexture", &StateAttribute::asTexture)
        .method("getEventCallback", &StateAttribute::getEventCallback)
        .method("setEventCallback", &StateAttribute::setEventCallback, "cb")
        .method("getMember", &StateAttribute::getMember)
        .method("getNumParents", &StateAttribute::getNumParents)
        .method("getParent", &StateAttribute::getParent, "index")
        .index(" index < self->getNumParents() ", &StateAttribute::getNumParents)
        .method("getShaderComponent", &StateAttribute::getShaderComponent)
        .method("setShaderComponent", &StateAttribute::setShaderComponent, "sc")
        .method("getType", &StateAttribute::getType)
        .method("getTypeMemberPair", [](const StateAttribute& self) { return std::pair(self.getType(), self.getMember()); })
        .method("getUpdateCallback", &StateAttribute::getUpdateCallback)
        .method("setUpdateCallback", &StateAttribute::setUpdateCallback, "cb")
        .method("isTextureAttribute", &StateAttribute::isTextureAttribute);

    // Where a method name occurs twice, the shorter form leaves the last value to the library or
    // fills it in. The forms that take only a type, such as getAttributeMode and setAttributeMode,
    // look at member 0; light 1 is not reached by them. The element count of getOrCreateUniform
    // passes through uniformElementCount first, and the form without a count uses the library's
    // default. Texture getters and removers take the unit unchecked, as they do not lengthen the
    // lists.
    Class<StateSet, Bases<osg::Object>>(index, "osg.StateSet")
        .constructor<>()
        .method("clear", &StateSet::clear)
        .method("merge", &StateSet::merge, "rhs")
        .method("getNumParents", &StateSet::getNumParents)
        .method("getParent", [](StateSet& self, unsigned index) -> osg::Object* { return self.getParent(index); }, "index")
        .index(" index < self->getNumParents() ", &StateSet::getNumParents)
        .method<int(GLMode)>("getMode", overload<GLenum>(&StateSet::getMode), "mode")
        .method<void(GLMode, int)>("setMode", overload<GLenum, unsigned>(&StateSet::setMode), "mode", "val")
        .method<void(GLMode)>("removeMode", &StateSet::removeMode, "mode")
        .method("getModeList", [](const StateSet& self) { return modeEntries(self.getModeList()); }).listed<>()
        .method("getAttribute", [](StateSet& self, Type type, int val) { return self.getAttribute(type, val); }, "type", "val")
        .method("setAttribute", [](StateSet& self, StateAttribute* attrib, int val) { self.setAttribute(attrib, val); }, "attrib", "val")
        .method("setAttributeAndModes", [](StateSet& self, StateAttribute* attrib) { self.setAttributeAndModes(attrib); }, "attrib")
        .method("setAttributeAndModes", [](StateSet& self, StateAttribute* attrib, int mode) { self.setAttributeAndModes(attrib, mode); }, "attrib", "mode")
        .method("removeAttribute", [](StateSet& self, Type type, unsigned member) { self.removeAttribute(type, member); }, "type", "member")
        .method("removeAttribute", [](StateSet& self, StateAttribute* attrib) { self.removeAttribute(attrib); }, "attrib")
        .method("getAttributeMode", [](const StateSet& self, Type type) { return overrideOf(self.getAttributePair(type)); }, "type")
        .method("setAttributeMode", [](StateSet& self, Type attribType, int val) { self.setAttribute(self.getAttribute(attribType), val); }, "attribType", "val")
        .method("getAttributeList", [](const StateSet& self) { return attributeEntries(self.getAttributeList(), false); }).listed<>()
        .method<int(unsigned, GLMode)>("getTextureMode", &StateSet::getTextureMode, "unit", "mode")
        .method("setTextureMode", setTextureMode, "unit", "mode", "val")
        .method<void(unsigned, GLMode)>("removeTextureMode", &StateSet::removeTextureMode, "unit", "mode")
        .method("getTextureModeList", textureModeEntries).listed<>()
        .method("getTextureAttribute", [](StateSet& self, unsigned unit, Type type) { return self.getTextureAttribute(unit, type); }, "unit", "type")
        .method("setTextureAttribute", setTextureAttribute, "unit", "attrib", "val")
        .method("setTextureAttribute", [](StateSet& self, unsigned unit, StateAttribute* attrib) { setTextureAttribute(self, unit, attrib, StateAttribute::OFF); }, "unit", "attrib")
        .method("setTextureAttributeAndModes", setTextureAttributeAndModes, "unit", "attrib", "val")
        .method("setTextureAttributeAndModes", [](StateSet& self, unsigned unit, StateAttribute* attrib) { setTextureAttributeAndModes(self, unit, attrib, StateAttribute::ON); }, "unit", "attrib")
        .method("removeTextureAttribute", [](StateSet& self, unsigned unit, Type type) { self.removeTextureAttribute(unit, type); }, "unit", "type")
        .method("getTextureAttributeMode", [](const StateSet& self, unsigned unit, Type type) { return overrideOf(self.getTextureAttributePair(unit, type)); }, "unit", "type")
        .method("setTextureAttributeMode", setTextureAttributeMode, "unit", "attribType", "val")
        .method("getTextureAttributeList", textureAttributeEntries).listed<>()
        .method("addUniform", [](StateSet& self, Uniform* uniform, int mode) { self.addUniform(uniform, mode); }, "uniform", "mode")
        .method("addUniform", [](StateSet& self, Uniform* uniform) { self.addUniform(uniform); }, "uniform")
        .method("getUniform", overload<const std::string&>(&StateSet::getUniform), "name")
        .method("getOrCreateUniform", [](StateSet& self, const std::string& name, Uniform::Type type, unsigned numElements) { return self.getOrCreateUniform(name, type, uniformElementCount(numElements)); }, "name", "type", "numElements")
        .method("getOrCreateUniform", [](StateSet& self, const std::string& name, Uniform::Type type) { return self.getOrCreateUniform(name, type); }, "name", "type")
        .method("removeUniform", [](StateSet& self, Uniform* uniform) { self.removeUniform(uniform); }, "uniform")
        .method("removeUniformByName", [](StateSet& self, const std::string& name) { self.removeUniform(name); }, "name")
        .method("getUniformMode", uniformMode, "name")
        .method("setUniformMode", setUniformMode, "name", "mode")
        .method("getUniformList", uniformEntries).listed<>()
        .method("setDefine", [](StateSet& self, const std::string& defineName, int val) { self.setDefine(defineName, val); }, "defineName", "val")
        .method("setDefine", [](StateSet& self, const std::string& defineName, const std::string& defineValue, int val) { self.setDefine(defineName, defineValue, val); }, "defineName", "defineValue", "val")
        .method("removeDefine", &StateSet::removeDefine, "defineName")
        .method<void(unsigned)>("setRenderingHint", &StateSet::setRenderingHint, "hint")
        .method<unsigned()>("getRenderingHint", &StateSet::getRenderingHint)
        .method("setRenderBinDetails", &StateSet::setRenderBinDetails, "binNum", "binName", "mode")
        .method("setRenderBinToInherit", &StateSet::setRenderBinToInherit)
        .method("useRenderBinDetails", &StateSet::useRenderBinDetails)
        .method("setRenderBinMode", &StateSet::setRenderBinMode, "mode")
        .method("getRenderBinMode", &StateSet::getRenderBinMode)
        .method("setBinNumber", &StateSet::setBinNumber, "num")
        .method("getBinNumber", &StateSet::getBinNumber)
        .method("setBinName", &StateSet::setBinName, "name")
        .method("getBinName", &StateSet::getBinName)
        .method("setNestRenderBins", &StateSet::setNestRenderBins, "b")
        .method("getNestRenderBins", &StateSet::getNestRenderBins);
    // clang-format on
}

} // namespace nqlua
