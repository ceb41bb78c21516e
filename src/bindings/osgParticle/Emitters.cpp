/*
 * Binds the parts of a particle emitter to Lua: placers, counters, the radial shooter, the
 * emitters that combine them, and the program that runs operators on particles. A script makes a
 * placer, a counter and a shooter, sets them on a modular emitter and gives that emitter a
 * particle system. Emitters made by scripts may lack parts for a while and stay idle until they
 * have them, whereas for other emitters a nil part is refused. Ranges such as a box's extent all
 * go through one helper, which derives six methods from a pair of accessors.
 */
#include "bindings/osgParticle/Declarations.h"

#include <osgParticle/BoxPlacer>
#include <osgParticle/ModularEmitter>
#include <osgParticle/ModularProgram>
#include <osgParticle/PointPlacer>
#include <osgParticle/RadialShooter>
#include <osgParticle/RandomRateCounter>

#include <deque>
#include <string>

namespace nqlua {
namespace {

using osgParticle::BoxPlacer;
using osgParticle::CenteredPlacer;
using ParticleCounter = osgParticle::Counter;
using osgParticle::Emitter;
using osgParticle::ModularEmitter;
using osgParticle::ModularProgram;
using osgParticle::ParticleProcessor;
using osgParticle::Placer;
using osgParticle::PointPlacer;
using osgParticle::RadialShooter;
using osgParticle::RandomRateCounter;
using osgParticle::rangef;
using osgParticle::rangev3;
using osgParticle::Shooter;

/// Emits nothing while it lacks a counter, a placer or a shooter, where the library's emitter would use them
/// regardless.
class ScriptModularEmitter : public ModularEmitter {
protected:
    // Runs for each emission step. The dt of a skipped step is dropped here: the counter is not
    // asked, so it adds nothing for that time once the parts are complete.
    void emitParticles(double dt) override
    {
        // The test is made at every step, not once, because a script may set a part back to nil
        // between two steps.
        if (getCounter() && getPlacer() && getShooter())
            ModularEmitter::emitParticles(dt);
    }
};

// The dynamic type is the mark: an emitter from the factory below passes, while a plain
// ModularEmitter that the library made, for instance when it read a scene file, does not.
bool toleratesMissingParts(const ModularEmitter& emitter)
{
    return dynamic_cast<const ScriptModularEmitter*>(&emitter) != nullptr;
}

/// Takes nil only where the emitter waits for a new part instead of using the missing one.
template <class Part, void (ModularEmitter::*set)(Part*)>
void setPart(ModularEmitter& self, Part* part)
{
    // A part that is not nil passes for every emitter, and nil passes only for a
    // ScriptModularEmitter. The check stands ahead of the setter, so that a refused nil does not
    // replace the part in place.
    require(part || toleratesMissingParts(self), "part is nil");
    (self.*set)(part);
}

// A type in a template argument list cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define NQ_RANGE(Self, Name, RangeType)                                                                                \
    RangeOf < Self, [](const Self& self) -> const auto&                                                                \
    {                                                                                                                  \
        return self.get##Name##Range();                                                                                \
    }                                                                                                                  \
    , [](Self& self, const RangeType& range) { self.set##Name##Range(range); } >
// NOLINTEND(bugprone-macro-parentheses)

using XRange = NQ_RANGE(BoxPlacer, X, rangef);
using YRange = NQ_RANGE(BoxPlacer, Y, rangef);
using ZRange = NQ_RANGE(BoxPlacer, Z, rangef);
using ThetaRange = NQ_RANGE(RadialShooter, Theta, rangef);
using PhiRange = NQ_RANGE(RadialShooter, Phi, rangef);
using SpeedRange = NQ_RANGE(RadialShooter, InitialSpeed, rangef);
using RotationalSpeedRange = NQ_RANGE(RadialShooter, InitialRotationalSpeed, rangev3);
using RateRange = NQ_RANGE(RandomRateCounter, Rate, rangef);

#undef NQ_RANGE

/// A range's getter and setter and those of its two ends: "getXRange", "setXRange", "getXMin", "setXMax" and so on.
template <class Range, class Declaration>
void declareRange(Declaration& declaration, const std::string& range, const std::string& minimum,
                  const std::string& maximum, const char* minimumName = "v", const char* maximumName = "v")
{
    // Being static, the list outlives this call, as the pointers need. Each combination of
    // template arguments has a list of its own. A call appends six texts and nothing is ever
    // removed, because names handed out earlier may still be in use.
    static std::deque<std::string> names; // The declarations keep pointers to the texts, which a deque leaves in place.
    // The pointer must come from the stored copy: the argument is a temporary such as "get" +
    // range, which is gone at the end of the full expression.
    const auto text = [&](const std::string& value) { return names.emplace_back(value).c_str(); };
    // For "RateRange", "MinRate" and "MaxRate" this yields getRateRange, setRateRange, getMinRate,
    // getMaxRate, setMinRate and setMaxRate. Setting one end writes back the whole range with the
    // other end as it was: on (2, 5), setMinRate(7) leaves (7, 5).
    declaration.method(text("get" + range), Range::both)
        .method(text("set" + range), Range::setBoth, "startVal", "endVal")
        .method(text("get" + minimum), Range::minimum)
        .method(text("get" + maximum), Range::maximum)
        .method(text("set" + minimum), Range::setMinimum, minimumName)
        .method(text("set" + maximum), Range::setMaximum, maximumName);
}

/// A null operator would be run by the program's next update.
void addOperator(ModularProgram& self, osgParticle::Operator& op)
{
    // The parameter is a reference, so the address passed on is never null.
    self.addOperator(&op);
}

} // namespace

void declareParticleEmitters(LibraryIndex& index)
{
    // clang-format off
    Class<Placer, Bases<osg::Object>>(index, "osgParticle.Placer")
        .method("className", &Placer::className);

    // The lambda picks the setCenter that takes a vector from the library's overloads. Point and
    // box placers inherit both methods.
    Class<CenteredPlacer, Bases<Placer>>(index, "osgParticle.CenteredPlacer")
        .method("getCenter", &CenteredPlacer::getCenter)
        .method("setCenter", [](CenteredPlacer& self, const osg::Vec3& v) { self.setCenter(v); }, "v");

    Class<PointPlacer, Bases<CenteredPlacer>>(index, "osgParticle.PointPlacer")
        .constructor<>();

    // The declaration is kept in a variable because declareRange has to add its methods to the
    // same one.
    Class<BoxPlacer, Bases<CenteredPlacer>> box(index, "osgParticle.BoxPlacer");
    box.constructor<>();
    declareRange<XRange>(box, "XRange", "XMin", "XMax");
    declareRange<YRange>(box, "YRange", "YMin", "YMax");
    declareRange<ZRange>(box, "ZRange", "ZMin", "ZMax");

    Class<ParticleCounter, Bases<osg::Object>>(index, "osgParticle.Counter")
        .method("className", &ParticleCounter::className);

    // A range has its ends named apart from the range itself since they follow no common pattern:
    // MinRate here, but XMin for the box.
    Class<RandomRateCounter, Bases<ParticleCounter>> counter(index, "osgParticle.RandomRateCounter");
    counter.constructor<>();
    declareRange<RateRange>(counter, "RateRange", "MinRate", "MaxRate", "minrate", "maxrate");

    // The base given is osg::Object, not Shooter, which has no declaration of its own here. That
    // is why the emitter's shooter methods below deal in RadialShooter.
    Class<RadialShooter, Bases<osg::Object>> shooter(index, "osgParticle.RadialShooter");
    shooter.constructor<>();
    declareRange<ThetaRange>(shooter, "ThetaRange", "ThetaMin", "ThetaMax");
    declareRange<PhiRange>(shooter, "PhiRange", "PhiMin", "PhiMax");
    declareRange<SpeedRange>(shooter, "InitialSpeedRange", "InitialSpeedMin", "InitialSpeedMax");
    // The ends of this range are vectors, not single numbers, as its type is rangev3; RangeOf
    // takes the value type from the range, so the helper needs no special case.
    declareRange<RotationalSpeedRange>(shooter, "InitialRotationalSpeedRange", "InitialRotationalSpeedMin", "InitialRotationalSpeedMax");

    Enum<ParticleProcessor::ReferenceFrame>(index, "osgParticle.ParticleProcessor.ReferenceFrame")
        .value("RELATIVE_RF", ParticleProcessor::RELATIVE_RF)
        .value("ABSOLUTE_RF", ParticleProcessor::ABSOLUTE_RF);

    // Has no constructor: it carries the timing, the reference frame and the particle system that
    // emitters and programs share.
    Class<ParticleProcessor, Bases<osg::Node>>(index, "osgParticle.ParticleProcessor")
        .method("getCurrentTime", &ParticleProcessor::getCurrentTime)
        .method("getEnabled", &ParticleProcessor::getEnabled)
        .method("getEndless", &ParticleProcessor::getEndless)
        .method("getLifeTime", &ParticleProcessor::getLifeTime)
        .method("getParticleSystem", overload<>(&ParticleProcessor::getParticleSystem))
        .method("getReferenceFrame", &ParticleProcessor::getReferenceFrame)
        .method("getResetTime", &ParticleProcessor::getResetTime)
        .method("getStartTime", &ParticleProcessor::getStartTime)
        .method("setCurrentTime", &ParticleProcessor::setCurrentTime, "time")
        .method("setEnabled", &ParticleProcessor::setEnabled, "enabled")
        .method("setEndless", &ParticleProcessor::setEndless, "flag")
        .method("setLifeTime", &ParticleProcessor::setLifeTime, "time")
        .method("setParticleSystem", &ParticleProcessor::setParticleSystem, "ps")
        .method("setReferenceFrame", &ParticleProcessor::setReferenceFrame, "rf")
        .method("setResetTime", &ParticleProcessor::setResetTime, "time")
        .method("setStartTime", &ParticleProcessor::setStartTime, "time");

    // The template is a copy each way: what a script changes afterwards is its own.
    Class<Emitter, Bases<ParticleProcessor>>(index, "osgParticle.Emitter")
        .method("getParticleTemplate", [](const Emitter& self) { return self.getParticleTemplate(); })
        .method("getUseDefaultTemplate", &Emitter::getUseDefaultTemplate)
        .method("setParticleTemplate", &Emitter::setParticleTemplate, "p")
        .method("setUseDefaultTemplate", &Emitter::setUseDefaultTemplate, "flag");

    // The factory makes the tolerant subclass but returns it as ModularEmitter, the class that is
    // declared. getShooter yields null both when there is no shooter and when it is of a kind
    // other than radial. In setShooter the lambda takes a RadialShooter and lets it convert to the
    // base pointer that setPart expects; nil stays null and meets the same check as the other
    // parts.
    Class<ModularEmitter, Bases<Emitter>>(index, "osgParticle.ModularEmitter")
        .factory([]() -> ModularEmitter* { return new ScriptModularEmitter; })
        .method("getCounter", overload<>(&ModularEmitter::getCounter))
        .method("getNumParticlesToCreateMovementCompensationRatio", &ModularEmitter::getNumParticlesToCreateMovementCompensationRatio)
        .method("getPlacer", overload<>(&ModularEmitter::getPlacer))
        .method("getShooter", [](ModularEmitter& self) { return dynamic_cast<RadialShooter*>(self.getShooter()); })
        .method("setCounter", setPart<ParticleCounter, &ModularEmitter::setCounter>, "c")
        .method("setNumParticlesToCreateMovementCompensationRatio", &ModularEmitter::setNumParticlesToCreateMovementCompensationRatio, "r")
        .method("setPlacer", setPart<Placer, &ModularEmitter::setPlacer>, "p")
        .method("setShooter", [](ModularEmitter& self, RadialShooter* s) { setPart<Shooter, &ModularEmitter::setShooter>(self, s); }, "s");

    // An id counts from 0 and must stay below the current number of operators: with two of them, 0
    // and 1 fit and 2 does not. A removal lowers that number, so an id that was valid before may
    // not be afterwards.
    Class<ModularProgram, Bases<ParticleProcessor>>(index, "osgParticle.ModularProgram")
        .constructor<>()
        .method("addOperator", addOperator, "op")
        .method("getOperator", overload<int>(&ModularProgram::getOperator), "id")
        .index(" id < self->numOperators() ", &ModularProgram::numOperators)
        .method("numOperators", &ModularProgram::numOperators)
        .method("removeOperator", &ModularProgram::removeOperator, "id")
        .index(" id < self->numOperators() ", &ModularProgram::numOperators);
    // clang-format on
}

} // namespace nqlua
