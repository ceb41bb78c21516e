#include "bindings/osgParticle/Declarations.h"

#include <osgParticle/Particle>
#include <osgParticle/ParticleSystem>
#include <osgParticle/ParticleSystemUpdater>

namespace nqlua {
namespace {

using osgParticle::Particle;
using osgParticle::ParticleSystem;

using SizeRange = RangeOf < Particle, [](const Particle& p) -> const auto&
{
    return p.getSizeRange();
}
, [](Particle& p, const osgParticle::rangef& r) { p.setSizeRange(r); } > ;
using AlphaRange = RangeOf < Particle, [](const Particle& p) -> const auto&
{
    return p.getAlphaRange();
}
, [](Particle& p, const osgParticle::rangef& r) { p.setAlphaRange(r); } > ;
using ColorRange = RangeOf < Particle, [](const Particle& p) -> const auto&
{
    return p.getColorRange();
}
, [](Particle& p, const osgParticle::rangev4& r) { p.setColorRange(r); } > ;

/// A texture unit below 0 names no unit; the state set would grow its list of units to one above 255.
void setDefaultAttributes(ParticleSystem& self, const std::string& texturefile, bool emissive, bool enableLighting,
                          int textureUnit)
{
    require(textureUnit >= 0, "textureUnit is negative");
    require(textureUnit < 256, "textureUnit is 256 or more");
    self.setDefaultAttributes(texturefile, emissive, enableLighting, textureUnit);
}

void setDefaultAttributesUsingShaders(ParticleSystem& self, const std::string& texturefile, bool emissive,
                                      int textureUnit)
{
    require(textureUnit >= 0, "textureUnit is negative");
    require(textureUnit < 256, "textureUnit is 256 or more");
    self.setDefaultAttributesUsingShaders(texturefile, emissive, textureUnit);
}

} // namespace

void declareParticles(LibraryIndex& index)
{
    // clang-format off
    Enum<Particle::Shape>(index, "osgParticle.Particle.Shape")
        .value("POINT", Particle::POINT)
        .value("QUAD", Particle::QUAD)
        .value("QUAD_TRIANGLESTRIP", Particle::QUAD_TRIANGLESTRIP)
        .value("HEXAGON", Particle::HEXAGON)
        .value("LINE", Particle::LINE)
        .value("USER", Particle::USER);

    // A value: every crossing copies it.
    Class<Particle>(index, "osgParticle.Particle")
        .constructor<>()
        .method("getAlphaRange", AlphaRange::both)
        .method("getColorRange", ColorRange::both)
        .method("getEndAlpha", AlphaRange::maximum)
        .method("getEndColor", ColorRange::maximum)
        .method("getEndSize", SizeRange::maximum)
        .method("getLifeTime", &Particle::getLifeTime)
        .method("getMass", &Particle::getMass)
        .method("getRadius", &Particle::getRadius)
        .method("getShape", &Particle::getShape)
        .method("getSizeRange", SizeRange::both)
        .method("getStartAlpha", AlphaRange::minimum)
        .method("getStartColor", ColorRange::minimum)
        .method("getStartSize", SizeRange::minimum)
        .method("setAlphaRange", AlphaRange::setBoth, "startVal", "endVal")
        .method("setColorRange", ColorRange::setBoth, "startVal", "endVal")
        .method("setEndAlpha", AlphaRange::setMaximum, "size")
        .method("setEndColor", ColorRange::setMaximum, "color")
        .method("setEndSize", SizeRange::setMaximum, "size")
        .method("setLifeTime", &Particle::setLifeTime, "time")
        .method("setMass", &Particle::setMass, "mass")
        .method("setRadius", &Particle::setRadius, "r")
        .method("setShape", &Particle::setShape, "s")
        .method("setSizeRange", SizeRange::setBoth, "startVal", "endVal")
        .method("setStartAlpha", AlphaRange::setMinimum, "size")
        .method("setStartColor", ColorRange::setMinimum, "color")
        .method("setStartSize", SizeRange::setMinimum, "size");

    Enum<ParticleSystem::Alignment>(index, "osgParticle.ParticleSystem.Alignment")
        .value("BILLBOARD", ParticleSystem::BILLBOARD)
        .value("FIXED", ParticleSystem::FIXED);

    Enum<ParticleSystem::ParticleScaleReferenceFrame>(index, "osgParticle.ParticleSystem.ParticleScaleReferenceFrame")
        .value("LOCAL_COORDINATES", ParticleSystem::LOCAL_COORDINATES)
        .value("WORLD_COORDINATES", ParticleSystem::WORLD_COORDINATES);

    Enum<ParticleSystem::SortMode>(index, "osgParticle.ParticleSystem.SortMode")
        .value("NO_SORT", ParticleSystem::NO_SORT)
        .value("SORT_FRONT_TO_BACK", ParticleSystem::SORT_FRONT_TO_BACK)
        .value("SORT_BACK_TO_FRONT", ParticleSystem::SORT_BACK_TO_FRONT);

    Class<ParticleSystem, Bases<osg::Drawable>>(index, "osgParticle.ParticleSystem")
        .constructor<>()
        .method("getDefaultParticleTemplate", [](const ParticleSystem& self) { return self.getDefaultParticleTemplate(); })
        .method("getDoublePassRendering", &ParticleSystem::getDoublePassRendering)
        .method("getParticleAlignment", &ParticleSystem::getParticleAlignment)
        .method("getParticleScaleReferenceFrame", &ParticleSystem::getParticleScaleReferenceFrame)
        .method("getSortMode", &ParticleSystem::getSortMode)
        .method("getVisibilityDistance", &ParticleSystem::getVisibilityDistance)
        .method("setDefaultAttributes", setDefaultAttributes, "texturefile", "emissive", "enableLighting", "textureUnit")
        .method("setDefaultAttributesUsingShaders", setDefaultAttributesUsingShaders, "texturefile", "emissive", "textureUnit")
        .method("setDefaultParticleTemplate", &ParticleSystem::setDefaultParticleTemplate, "p")
        .method("setDoublePassRendering", &ParticleSystem::setDoublePassRendering, "flag")
        .method("setParticleAlignment", &ParticleSystem::setParticleAlignment, "a")
        .method("setParticleScaleReferenceFrame", &ParticleSystem::setParticleScaleReferenceFrame, "rf")
        .method("setSortMode", &ParticleSystem::setSortMode, "sm")
        .method("setVisibilityDistance", &ParticleSystem::setVisibilityDistance, "distance");

    // A null system would be visited by the updater's traversal.
    Class<osgParticle::ParticleSystemUpdater, Bases<osg::Node>>(index, "osgParticle.ParticleSystemUpdater")
        .constructor<>()
        .method("addParticleSystem", [](osgParticle::ParticleSystemUpdater& self, ParticleSystem& ps) { self.addParticleSystem(&ps); }, "ps");
    // clang-format on
}

} // namespace nqlua
