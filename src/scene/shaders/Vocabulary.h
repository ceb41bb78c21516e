#pragma once

#include <osg/ShaderAttribute>

#include <string>

/// The names and numbers by which scene state talks to the composed programs. The texts in glsl/ read the same
/// names, and further ones that only content sets.
namespace NQosg {

/// The texture units that a composed program can sample, and the layers that one texture type can have.
inline constexpr int MAX_TEXTURE_UNITS = 8;
inline constexpr int MAX_TEXTURE_LAYERS = 8;

/// Shader-attribute types. A state set holds one attribute of each, which replaces the inherited one.
inline constexpr int FIRST_TEXTURE_ATTRIBUTE = 101;
inline constexpr int FOG_ATTRIBUTE = 109;
inline constexpr int VERTEX_ATTRIBUTE = 110;
inline constexpr int VISIBILITY_ATTRIBUTE = 20050;
inline constexpr int TEXT_COLOR_ATTRIBUTE = 20051;
inline constexpr int ALPHA_COEFF_ATTRIBUTE = 30002;

inline osg::StateAttribute::Type attributeType(int number)
{
    return static_cast<osg::StateAttribute::Type>(number);
}

/// The type of the attribute that carries the texture component of a unit.
inline osg::StateAttribute::Type MULTITEXCOORD_SHADER_COMPONENT(unsigned unit)
{
    return attributeType(static_cast<int>(FIRST_TEXTURE_ATTRIBUTE + unit));
}

/// An attribute that carries the component. It is dynamic because the library takes any two shader attributes of
/// one type for equal, so that its optimizer would merge static ones.
inline osg::ref_ptr<osg::ShaderAttribute> makeShaderAttribute(osg::StateAttribute::Type type,
                                                              osg::ShaderComponent* component)
{
    osg::ref_ptr attribute = new osg::ShaderAttribute;
    attribute->setDataVariance(osg::Object::DYNAMIC);
    attribute->setType(type);
    attribute->setShaderComponent(component);
    return attribute;
}

namespace defines {

inline constexpr char lighting[] = "NQ_GL_LIGHTING";
inline constexpr char opacityFromDiffuse[] = "NQ_GL_OPACITY_FROM_DIFFUSE";
inline constexpr char rigAnimation[] = "NQ_GL_RIG_ANIMATION";
inline constexpr char maxBonesCount[] = "NQ_GL_MAX_BONES_COUNT";

inline std::string light(unsigned number)
{
    return "NQ_GL_LIGHT" + std::to_string(number);
}

/// Its value, four letters of "rgba", selects the channels of every texel fetched from the unit.
inline std::string swizzle(unsigned unit)
{
    return "NQ_GL_SWIZZLE" + std::to_string(unit);
}

} // namespace defines

namespace uniforms {

inline constexpr char materialAmbient[] = "nq_MaterialAmbient";
inline constexpr char materialDiffuse[] = "nq_MaterialDiffuse";
inline constexpr char materialEmissive[] = "nq_MaterialEmissive";
inline constexpr char materialShininess[] = "nq_MaterialShininess";
inline constexpr char materialSpecular[] = "nq_MaterialSpecular";
inline constexpr char lightModelAmbientIntensity[] = "nq_LightModelAmbientIntensity";
inline constexpr char visibility[] = "nq_Visibility";
inline constexpr char alphaCoeff[] = "nq_AlphaCoeff";
inline constexpr char bonesPerVertex[] = "nq_BonesPerVertex";

} // namespace uniforms

} // namespace NQosg
