/*
 * Names the functions that declare osgParticle: particles first, then operators, then emitters and
 * programs.
 */
#include "bindings/osgParticle/OsgParticleNamespace.h"

#include "bindings/osgParticle/Declarations.h"

namespace nqlua {

void registerOsgParticleNamespace(LibraryIndex& index)
{
    index.include<declareParticles, declareParticleOperators, declareParticleEmitters>();
}

} // namespace nqlua
