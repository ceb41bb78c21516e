#pragma once

#include "lua/Convert.h"
#include "scene/media/AudioSource.h"
#include "scene/media/AudioSystem.h"

namespace nqlua {

/// A script owns the sounds that it made, which end their voices when they go.
template <>
struct Storage<NQosgAV::AudioSource> : Shared {
};

/// The mixer outlives every VM.
template <>
struct Storage<NQosgAV::AudioSystem> : Unowned {
};

class LibraryIndex;

/// Adds "NQosgAV": the mixer, sounds, and films on WebM image streams.
void registerNQosgAVNamespace(LibraryIndex& index);

} // namespace nqlua
