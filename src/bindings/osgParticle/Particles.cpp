#include "bindings/osgParticle/Declarations.h"

#include "foundation/Logger.h"
#include "lua/HeldMemory.h"
#include "lua/VM.h"

#include <osgParticle/Particle>
#include <osgParticle/ParticleSystem>
#include <osgParticle/ParticleSystemUpdater>

namespace nqlua {
namespace {

using osgParticle::Particle;
using osgParticle::ParticleSystem;

const auto& logger = NQ::Logger::Registry::category("nq_osg.osgParticle.ParticleSystem");

/// A particle system that a script made. The room that it makes for more particles than it keeps (dead ones are
/// made anew) counts against the script's budget for as long as the system lives: a particle that would take the
/// scripts past their limit is not made, and its emitter emits nothing for it. An emitter makes particles on and on,
/// and would otherwise take the program's memory without bound.
class ChargedParticleSystem : public ParticleSystem {
public:
    /// Each live particle is moved and drawn in every frame: a system of millions, which a budget could hold, would
    /// take the frame seconds on a software renderer.
    static constexpr std::size_t maxParticles = 100'000;

    explicit ChargedParticleSystem(CallingScript script) : budget_(VM::of(script.state)->budget()) {}

    Particle* createParticle(const Particle* ptemplate) override
    {
        if (numDeadParticles() == 0 && _particles.size() >= maxParticles) {
            if (!std::exchange(refused_, true))
                logger.warn() << "A particle system of a script makes no more particles than " << maxParticles
                              << ", the most that one keeps alive";
            return nullptr;
        }
        // A particle that no dead one makes room for is appended, and a full vector doubles.
        if (budget_ && numDeadParticles() == 0 && _particles.size() == _particles.capacity()) {
            const std::size_t growth = std::max<std::size_t>(_particles.capacity(), 1) * sizeof(Particle);
            if (!budget_->charge(growth)) {
                if (!std::exchange(refused_, true))
                    logger.warn() << "A particle system of a script makes no more particles than its "
                                  << _particles.size() << ": more would take the scripts past their memory";
                return nullptr;
            }
            charged_ += growth;
        }
        return ParticleSystem::createParticle(ptemplate);
    }

protected:
    ~ChargedParticleSystem() override
    {
        if (budget_)
            budget_->release(charged_);
    }

private:
    std::shared_ptr<MemoryBudget> budget_;
    std::size_t charged_ = 0;
    bool refused_ = false;
};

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
        .factory([](CallingScript script) { return new ChargedParticleSystem(script); })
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
