/*
 * Opens the bytes as a sound stream and tells whether that gave a source.
 */
#include "Entries.h"
#include "scene/media/SoundFile.h"

#include <sstream>

namespace fuzz {

bool readSoundFile(Bytes bytes)
{
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    return NQosgAV::createAudioSource(stream) != nullptr;
}

} // namespace fuzz
