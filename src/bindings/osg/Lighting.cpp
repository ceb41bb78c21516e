/*
 * Makes the library's fixed-function lighting state available to scripts: lights, the light model,
 * materials, fog and the shade model. Its methods are bound straight to the library's member
 * functions, with no check in between, so any limit on a value is the library's own.
 * declareLighting is the entry point; it runs the local declare functions and then adds the shade
 * model itself. The index they fill is all that they share.
 */
#include "bindings/osg/Declarations.h"

#include <osg/Fog>
#include <osg/Light>
#include <osg/LightModel>
#include <osg/Material>
#include <osg/ShadeModel>

namespace nqlua {
namespace {

using osg::Fog;
using osg::Light;
using osg::LightModel;
using osg::Material;
using osg::ShadeModel;
using osg::StateAttribute;

// The three attenuations work together: the light is divided by constant + linear * d + quadratic
// * d * d at distance d. With 1, 0.5 and 0.25 at distance 2 the divisor is 3, so a third of the
// light arrives. A position whose fourth component is 0 stands for a direction. The light number
// also tells lights apart in a state set, where two lights with the same number compete for one
// place.
void declareLight(LibraryIndex& index)
{
    // clang-format off
    Class<Light, Bases<StateAttribute>>(index, "osg.Light")
        .constructor<>()
        .method("getAmbient", &Light::getAmbient)
        .method("setAmbient", &Light::setAmbient, "vec")
        .method("getConstantAttenuation", &Light::getConstantAttenuation)
        .method("setConstantAttenuation", &Light::setConstantAttenuation, "val")
        .method("getDiffuse", &Light::getDiffuse)
        .method("setDiffuse", &Light::setDiffuse, "vec")
        .method("getDirection", &Light::getDirection)
        .method("setDirection", &Light::setDirection, "vec")
        .method("getLightNum", &Light::getLightNum)
        .method("setLightNum", &Light::setLightNum, "num")
        .method("getLinearAttenuation", &Light::getLinearAttenuation)
        .method("setLinearAttenuation", &Light::setLinearAttenuation, "val")
        .method("getPosition", &Light::getPosition)
        .method("setPosition", &Light::setPosition, "vec")
        .method("getQuadraticAttenuation", &Light::getQuadraticAttenuation)
        .method("setQuadraticAttenuation", &Light::setQuadraticAttenuation, "val")
        .method("getSpecular", &Light::getSpecular)
        .method("setSpecular", &Light::setSpecular, "vec")
        .method("getSpotCutoff", &Light::getSpotCutoff)
        .method("setSpotCutoff", &Light::setSpotCutoff, "val")
        .method("getSpotExponent", &Light::getSpotExponent)
        .method("setSpotExponent", &Light::setSpotExponent, "val");

    // The dotted name puts the enum under osg.LightModel although that class is declared only
    // afterwards. SEPARATE_SPECULAR_COLOR keeps highlights apart until after texturing;
    // SINGLE_COLOR blends them in before it.
    Enum<LightModel::ColorControl>(index, "osg.LightModel.ColorControl")
        .value("SEPARATE_SPECULAR_COLOR", LightModel::SEPARATE_SPECULAR_COLOR)
        .value("SINGLE_COLOR", LightModel::SINGLE_COLOR);

    // These settings apply to lighting as a whole, not to one light. Two-sided lighting is what
    // brings the BACK values of a material into use.
    Class<LightModel, Bases<StateAttribute>>(index, "osg.LightModel")
        .constructor<>()
        .method("getAmbientIntensity", &LightModel::getAmbientIntensity)
        .method("setAmbientIntensity", &LightModel::setAmbientIntensity, "ambient")
        .method("getColorControl", &LightModel::getColorControl)
        .method("setColorControl", &LightModel::setColorControl, "control")
        .method("getLocalViewer", &LightModel::getLocalViewer)
        .method("setLocalViewer", &LightModel::setLocalViewer, "localViewer")
        .method("getTwoSided", &LightModel::getTwoSided)
        .method("setTwoSided", &LightModel::setTwoSided, "twoSided");
    // clang-format on
}

// ColorMode selects which material colours follow the vertex colour; with OFF the material's own
// colours are used.
void declareMaterial(LibraryIndex& index)
{
    using Face = Material::Face;
    // clang-format off
    Enum<Material::ColorMode>(index, "osg.Material.ColorMode")
        .value("AMBIENT", Material::AMBIENT)
        .value("DIFFUSE", Material::DIFFUSE)
        .value("SPECULAR", Material::SPECULAR)
        .value("EMISSION", Material::EMISSION)
        .value("AMBIENT_AND_DIFFUSE", Material::AMBIENT_AND_DIFFUSE)
        .value("OFF", Material::OFF);

    Enum<Face>(index, "osg.Material.Face")
        .value("FRONT", Material::FRONT)
        .value("BACK", Material::BACK)
        .value("FRONT_AND_BACK", Material::FRONT_AND_BACK);

    // The getters that end in FrontAndBack return a flag, not a colour: it tells whether both
    // faces were last set together. Setting the ambient colour of FRONT alone turns its flag off,
    // and setting FRONT_AND_BACK turns it on. setAlpha and setTransparency both write the alpha of
    // the face's colours, from opposite ends: a transparency of 0.25 gives an alpha of 0.75.
    Class<Material, Bases<StateAttribute>>(index, "osg.Material")
        .constructor<>()
        .method("getAmbient", &Material::getAmbient, "face")
        .method("setAmbient", &Material::setAmbient, "face", "ambient")
        .method("getAmbientFrontAndBack", &Material::getAmbientFrontAndBack)
        .method("getColorMode", &Material::getColorMode)
        .method("setColorMode", &Material::setColorMode, "mode")
        .method("getDiffuse", &Material::getDiffuse, "face")
        .method("setDiffuse", &Material::setDiffuse, "face", "diffuse")
        .method("getDiffuseFrontAndBack", &Material::getDiffuseFrontAndBack)
        .method("getEmission", &Material::getEmission, "face")
        .method("setEmission", &Material::setEmission, "face", "emission")
        .method("getEmissionFrontAndBack", &Material::getEmissionFrontAndBack)
        .method("getShininess", &Material::getShininess, "face")
        .method("setShininess", &Material::setShininess, "face", "shininess")
        .method("getShininessFrontAndBack", &Material::getShininessFrontAndBack)
        .method("getSpecular", &Material::getSpecular, "face")
        .method("setSpecular", &Material::setSpecular, "face", "specular")
        .method("getSpecularFrontAndBack", &Material::getSpecularFrontAndBack)
        .method("setAlpha", &Material::setAlpha, "face", "alpha")
        .method("setTransparency", &Material::setTransparency, "face", "transparency");
    // clang-format on
}

void declareFog(LibraryIndex& index)
{
    // clang-format off
    Enum<Fog::FogCoordinateSource>(index, "osg.Fog.FogCoordinateSource")
        .value("FOG_COORDINATE", Fog::FOG_COORDINATE)
        .value("FRAGMENT_DEPTH", Fog::FRAGMENT_DEPTH);

    // LINEAR uses start and end and ignores density: between 10 and 110, a point at distance 60
    // keeps half of its own colour. EXP and EXP2 use density alone: at density 0.5 and distance 4
    // they keep about 0.135 and 0.018.
    Enum<Fog::Mode>(index, "osg.Fog.Mode")
        .value("LINEAR", Fog::LINEAR)
        .value("EXP", Fog::EXP)
        .value("EXP2", Fog::EXP2);

    // The library holds the coordinate source as a plain integer, so these two bindings spell out
    // their signatures to let scripts exchange the enum instead.
    Class<Fog, Bases<StateAttribute>>(index, "osg.Fog")
        .constructor<>()
        .method("getColor", &Fog::getColor)
        .method("setColor", &Fog::setColor, "color")
        .method("getDensity", &Fog::getDensity)
        .method("setDensity", &Fog::setDensity, "density")
        .method("getEnd", &Fog::getEnd)
        .method("setEnd", &Fog::setEnd, "endvalue")
        .method<Fog::FogCoordinateSource()>("getFogCoordinateSource", &Fog::getFogCoordinateSource)
        .method<void(Fog::FogCoordinateSource)>("setFogCoordinateSource", &Fog::setFogCoordinateSource, "source")
        .method("getMode", &Fog::getMode)
        .method("setMode", &Fog::setMode, "mode")
        .method("getStart", &Fog::getStart)
        .method("setStart", &Fog::setStart, "start");
    // clang-format on
}

} // namespace

// Any further lighting attribute has to be declared from here, since the functions above are local
// to this file.
void declareLighting(LibraryIndex& index)
{
    declareLight(index);
    declareMaterial(index);
    declareFog(index);

    // clang-format off
    Enum<ShadeModel::Mode>(index, "osg.ShadeModel.Mode")
        .value("FLAT", ShadeModel::FLAT)
        .value("SMOOTH", ShadeModel::SMOOTH);

    // The constructor without arguments is declared separately because a C++ default argument is
    // not part of the constructor's type. It gives the library's default, SMOOTH.
    Class<ShadeModel, Bases<StateAttribute>>(index, "osg.ShadeModel")
        .constructor<ShadeModel::Mode>("mode")
        .constructor<>()
        .method("getMode", &ShadeModel::getMode)
        .method("setMode", &ShadeModel::setMode, "mode");
    // clang-format on
}

} // namespace nqlua
