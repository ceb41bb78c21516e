#pragma once

#include "scene/media/AudioSource.h"

#include <iosfwd>
#include <memory>

namespace NQosgAV {

/// Decodes a RIFF WAVE or Ogg Vorbis file, read from the stream's beginning, into memory.
/// For anything else it logs a warning and answers null. Destroying the source ends its voices.
std::unique_ptr<AudioSource> createAudioSource(std::istream& stream);

} // namespace NQosgAV
