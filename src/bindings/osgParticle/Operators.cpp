/*
 * Binds the operators that change particles while a program runs: acceleration, force, damping,
 * fluid friction, explosion and orbit. The classes derive directly from one operator base, which
 * gives them their enabled switch, and a script can construct each one except that base. Once
 * configured, an operator takes effect by being added to a modular program, which is bound with
 * the emitters. The two damping classes have the same interface and so share one template, while
 * the others are written out.
 */
#include "bindings/osgParticle/Declarations.h"

#include <osgParticle/AccelOperator>
#include <osgParticle/AngularAccelOperator>
#include <osgParticle/AngularDampingOperator>
#include <osgParticle/DampingOperator>
#include <osgParticle/ExplosionOperator>
#include <osgParticle/FluidFrictionOperator>
#include <osgParticle/ForceOperator>
#include <osgParticle/OrbitOperator>

namespace nqlua {
namespace {

using osgParticle::AccelOperator;
using osgParticle::AngularAccelOperator;
using osgParticle::AngularDampingOperator;
using osgParticle::DampingOperator;
using osgParticle::ExplosionOperator;
using osgParticle::FluidFrictionOperator;
using osgParticle::ForceOperator;
using osgParticle::OrbitOperator;
using ParticleOperator = osgParticle::Operator;

/// The library hands the three damping factors out through parameters.
template <class Damping>
osg::Vec3 getDamping(const Damping& self)
{
    // The component accessors return references, so the library writes straight into this vector
    // and no separate floats are needed.
    osg::Vec3 damping;
    self.getDamping(damping.x(), damping.y(), damping.z());
    return damping;
}

// Works for any class that offers these cutoff and damping members and a default constructor; no
// common damping base is required. The word template before constructor is needed because the type
// depends on the parameter. The lambda for setDamping selects the vector form, as the library also
// has forms with one and with three numbers.
template <class Damping>
void declareDamping(LibraryIndex& index, const char* luaName)
{
    // clang-format off
    Class<Damping, Bases<ParticleOperator>>(index, luaName)
        .template constructor<>()
        .method("getCutoffHigh", &Damping::getCutoffHigh)
        .method("getCutoffLow", &Damping::getCutoffLow)
        .method("getDamping", getDamping<Damping>)
        .method("setCutoffHigh", &Damping::setCutoffHigh, "high")
        .method("setCutoffLow", &Damping::setCutoffLow, "low")
        .method("setDamping", [](Damping& self, const osg::Vec3& v) { self.setDamping(v); }, "v");
    // clang-format on
}

} // namespace

// Declares the base first, then the operators that name it. Among the fluid friction methods,
// setFluidToAir and setFluidToWater each overwrite both density and viscosity, so a script that
// wants its own value for one of them has to set it after such a call.
void declareParticleOperators(LibraryIndex& index)
{
    // clang-format off
    Class<ParticleOperator, Bases<osg::Object>>(index, "osgParticle.Operator")
        .method("className", &ParticleOperator::className)
        .method("isEnabled", &ParticleOperator::isEnabled)
        .method("setEnabled", &ParticleOperator::setEnabled, "v");

    // The lambda for setToGravity takes no argument and so keeps the library's default scale of 1;
    // a member pointer would ask the script for the scale. The call replaces the acceleration, so
    // a vector set earlier is lost.
    Class<AccelOperator, Bases<ParticleOperator>>(index, "osgParticle.AccelOperator")
        .constructor<>()
        .method("getAcceleration", &AccelOperator::getAcceleration)
        .method("setAcceleration", &AccelOperator::setAcceleration, "v")
        .method("setToGravity", [](AccelOperator& self) { self.setToGravity(); });

    // Separate from AccelOperator, not derived from it: this one changes the angular velocity of
    // particles and has no gravity shortcut.
    Class<AngularAccelOperator, Bases<ParticleOperator>>(index, "osgParticle.AngularAccelOperator")
        .constructor<>()
        .method("getAngularAcceleration", &AngularAccelOperator::getAngularAcceleration)
        .method("setAngularAcceleration", &AngularAccelOperator::setAngularAcceleration, "v");

    // Unlike an acceleration, a force acts according to the mass of the particle, so the same
    // vector moves a heavy particle less than a light one.
    Class<ForceOperator, Bases<ParticleOperator>>(index, "osgParticle.ForceOperator")
        .constructor<>()
        .method("getForce", &ForceOperator::getForce)
        .method("setForce", &ForceOperator::setForce, "v");
    // clang-format on

    declareDamping<DampingOperator>(index, "osgParticle.DampingOperator");
    // Only the type and the Lua name differ from the call above. Neither damping class is a base
    // of the other, so a script cannot pass one where the other is expected.
    declareDamping<AngularDampingOperator>(index, "osgParticle.AngularDampingOperator");

    // clang-format off
    Class<FluidFrictionOperator, Bases<ParticleOperator>>(index, "osgParticle.FluidFrictionOperator")
        .constructor<>()
        .method("getFluidDensity", &FluidFrictionOperator::getFluidDensity)
        .method("getFluidViscosity", &FluidFrictionOperator::getFluidViscosity)
        .method("getOverrideRadius", &FluidFrictionOperator::getOverrideRadius)
        .method("getWind", &FluidFrictionOperator::getWind)
        .method("setFluidDensity", &FluidFrictionOperator::setFluidDensity, "v")
        .method("setFluidToAir", &FluidFrictionOperator::setFluidToAir)
        .method("setFluidToWater", &FluidFrictionOperator::setFluidToWater)
        .method("setFluidViscosity", &FluidFrictionOperator::setFluidViscosity, "v")
        .method("setOverrideRadius", &FluidFrictionOperator::setOverrideRadius, "v")
        .method("setWind", &FluidFrictionOperator::setWind, "v");

    // The centre, magnitude and epsilon recur in the orbit operator below, but the two classes
    // share no base that holds them, so each binds its own.
    Class<ExplosionOperator, Bases<ParticleOperator>>(index, "osgParticle.ExplosionOperator")
        .constructor<>()
        .method("getCenter", &ExplosionOperator::getCenter)
        .method("getEpsilon", &ExplosionOperator::getEpsilon)
        .method("getMagnitude", &ExplosionOperator::getMagnitude)
        .method("getRadius", &ExplosionOperator::getRadius)
        .method("getSigma", &ExplosionOperator::getSigma)
        .method("setCenter", &ExplosionOperator::setCenter, "v")
        .method("setEpsilon", &ExplosionOperator::setEpsilon, "val")
        .method("setMagnitude", &ExplosionOperator::setMagnitude, "val")
        .method("setRadius", &ExplosionOperator::setRadius, "r")
        .method("setSigma", &ExplosionOperator::setSigma, "val");

    // The limit here is a maximum radius, where the explosion has a radius and a sigma.
    Class<OrbitOperator, Bases<ParticleOperator>>(index, "osgParticle.OrbitOperator")
        .constructor<>()
        .method("getCenter", &OrbitOperator::getCenter)
        .method("getEpsilon", &OrbitOperator::getEpsilon)
        .method("getMagnitude", &OrbitOperator::getMagnitude)
        .method("getMaxRadius", &OrbitOperator::getMaxRadius)
        .method("setCenter", &OrbitOperator::setCenter, "v")
        .method("setEpsilon", &OrbitOperator::setEpsilon, "val")
        .method("setMagnitude", &OrbitOperator::setMagnitude, "val")
        .method("setMaxRadius", &OrbitOperator::setMaxRadius, "r");
    // clang-format on
}

} // namespace nqlua
