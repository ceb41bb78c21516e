#pragma once

#include "lua/LibraryIndex.h"

namespace nqlua {

/// Particle systems, their templates, emitters, programs, operators, placers, counters and the radial shooter.
void registerOsgParticleNamespace(LibraryIndex& index);

} // namespace nqlua
