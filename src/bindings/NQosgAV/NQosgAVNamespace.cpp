/*
 * Gives scripts control over sound playback and a way to open WebM image streams. A script turns
 * an input stream into an audio source, plays it through the one audio system, and then steers
 * that playback through the voice handle. Settings such as volume and looping exist both on the
 * source and, by handle, on the system.
 */
#include "bindings/NQosgAV/NQosgAVNamespace.h"

#include "bindings/osg/Conversions.h"
#include "lua/Declare.h"
#include "lua/StdNamespace.h"
#include "scene/media/SoundFile.h"
#include "scene/media/WebMImageStream.h"

#include <istream>

namespace nqlua {
namespace {

using NQosgAV::AudioSource;
using NQosgAV::AudioSystem;
using Handle = AudioSystem::Handle;

// AudioSource gets no constructor here, so a script obtains one from createAudioSource at the end
// of this function.
void declareNQosgAV(LibraryIndex& index)
{
    // clang-format off
    Class<AudioSource>(index, "NQosgAV.AudioSource")
        .method("setInaudibleBehavior", &AudioSource::setInaudibleBehavior, "aMustTick", "aKill")
        .method("setLooping", &AudioSource::setLooping, "aLoop")
        .method("setSingleInstance", &AudioSource::setSingleInstance, "aSingleInstance")
        .method("setVolume", &AudioSource::setVolume, "aVolume")
        .method("stop", &AudioSource::stop);

    // instance returns the address of the existing object, matching the Unowned storage in the
    // header, so a script never deletes it. The play lambdas are needed because a member pointer
    // carries no default arguments: the short form leaves the volume and the rest to C++. The seek
    // lambda drops whatever the C++ call returns.
    Class<AudioSystem>(index, "NQosgAV.AudioSystem")
        .function("instance", [] { return &AudioSystem::instance(); })
        .method("play", [](AudioSystem& self, AudioSource& aSound) { return self.play(aSound); }, "aSound")
        .method("play", [](AudioSystem& self, AudioSource& aSound, float aVolume) { return self.play(aSound, aVolume); }, "aSound", "aVolume")
        .method("stop", &AudioSystem::stop, "aVoiceHandle")
        .method("stopAudioSource", &AudioSystem::stopAudioSource, "aSound")
        .method("isValidVoiceHandle", &AudioSystem::isValidVoiceHandle, "aVoiceHandle")
        .method("seek", [](AudioSystem& self, Handle aVoiceHandle, double aSeconds) { self.seek(aVoiceHandle, aSeconds); }, "aVoiceHandle", "aSeconds")
        .method("setPause", &AudioSystem::setPause, "aVoiceHandle", "aPause")
        .method("setPauseAll", &AudioSystem::setPauseAll, "aPause")
        .method("getPause", &AudioSystem::getPause, "aVoiceHandle")
        .method("setVolume", &AudioSystem::setVolume, "aVoiceHandle", "aVolume")
        .method("getVolume", &AudioSystem::getVolume, "aVoiceHandle")
        .method("setLooping", &AudioSystem::setLooping, "aVoiceHandle", "aLooping")
        .method("getLooping", &AudioSystem::getLooping, "aVoiceHandle")
        .method("setInaudibleBehavior", &AudioSystem::setInaudibleBehavior, "aVoiceHandle", "aMustTick", "aKill");

    Class<NQosgAV::WebMImageStream, Bases<osg::ImageStream>>(index, "NQosgAV.WebMImageStream")
        .constructor<std::istream&>("aStream");

    // Wrapping the result in a shared_ptr gives it the ownership that the Shared storage in the
    // header calls for.
    Functions(index, "NQosgAV")
        .function("createAudioSource", [](std::istream& aStream) { return std::shared_ptr<AudioSource>(NQosgAV::createAudioSource(aStream)); }, "aStream");
    // clang-format on
}

} // namespace

void registerNQosgAVNamespace(LibraryIndex& index)
{
    index.include<declareNQosgAV>();
}

} // namespace nqlua
