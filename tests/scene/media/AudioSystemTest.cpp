/*
 * Feeds sound files and hand-filled buffers to the audio system and examines the mixed samples.
 * Most tests turn bytes from ffmpeg, or bytes put together here, into a source, play it and then
 * mix a span of seconds. Each mix moves the playing voices on, so the lengths and order of these
 * calls fix the position that the next one starts from. One AudioSystem serves all tests, and a
 * voice must not outlive the source that a test drops at its end. The test of devices mixes
 * nothing itself and waits for the system to do so.
 */
#include "Sound.h"
#include "scene/media/SoundFile.h"
#include "scene/media/WebMAudioSource.h"
#include "support/Ffmpeg.h"
#include "support/Wait.h"

#include <gmock/gmock.h>

#include <sstream>

namespace {

using namespace NQosgAV;
using test::amplitudeAt;
using test::mix;
using test::peak;

AudioSystem& audio = AudioSystem::instance();

std::unique_ptr<AudioSource> load(const std::string& file)
{
    std::istringstream stream(file);
    stream.get(); // The read position must not matter.
    // Null means that the data was refused. For an empty file the read above has also put the
    // stream into a failed state, which must not matter either.
    return createAudioSource(stream);
}

/// A tenth of a second that rises evenly from 0 to 1, so that a sample tells its position.
std::unique_ptr<AudioSource> ramp()
{
    // Float samples keep the ramp exact: after 0.03 s the value is 0.3. Many expected values below
    // are simply ten times the position.
    return load(test::ffmpeg("-f lavfi -i 'aevalsrc=10*t:s=48000:d=0.1' -c:a pcm_f32le -f wav"));
}

TEST(SoundFile, PlaysAtItsPitchVolumeAndLength)
{
    // The cases vary the rate, the sample format and the container, as conversion to the mixer's
    // rate must change neither pitch nor level nor length.
    const struct {
        const char* rate;
        const char* format;
    } cases[] = {{"48000", "-f wav"},
                 {"44100", "-c:a pcm_s24le -f wav"},
                 {"8000", "-c:a pcm_u8 -f wav"},
                 {"96000", "-f wav"},
                 {"22050", "-c:a libvorbis -q:a 8 -f ogg"}};
    for (const auto& [rate, format] : cases) {
        SCOPED_TRACE(rate);
        const auto sound =
            load(test::ffmpeg(std::string("-f lavfi -i 'aevalsrc=0.8*sin(2*PI*1500*t)|0.4*sin(2*PI*440*t):d=1:s=") +
                              rate + "' " + format));
        ASSERT_TRUE(sound);
        // Half volume turns the 0.8 on the left into 0.4 and the 0.4 on the right into 0.2.
        // Different tones on the two sides would also reveal swapped channels.
        const auto voice = audio.play(*sound, 0.5f);
        // Stops a millisecond before the end, when the voice must still be valid; the 0.002 s
        // mixed later pass the end.
        const auto samples = mix(0.999);
        EXPECT_NEAR(amplitudeAt(1500, samples, 0), 0.4, 0.01);
        EXPECT_NEAR(amplitudeAt(440, samples, 1), 0.2, 0.01);
        EXPECT_TRUE(audio.isValidVoiceHandle(voice));
        mix(0.002);
        EXPECT_FALSE(audio.isValidVoiceHandle(voice));
    }
}

/// A pure tone of any rate comes out of the mixer as a pure tone: no wobble of phase, no images, no jump where the
/// converter's pieces meet.
TEST(SoundFile, ResamplesEveryRateCleanly)
{
    constexpr double minDecibels = 60;
    for (const int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000}) {
        // The second tone lies near the top of what both rates can carry: for 8000 Hz it is 3200
        // Hz, below the limit of 4000. There a weak filter shows first.
        for (const double hertz : {440.0, 0.4 * std::min(rate, mixerRate)}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, a tone of " + std::to_string(hertz));
            const auto sound = load(test::ffmpeg("-f lavfi -i 'aevalsrc=0.5*sin(2*PI*" + std::to_string(hertz) +
                                                 "*t):d=1.2:s=" + std::to_string(rate) + "' -c:a pcm_f32le -f wav"));
            ASSERT_TRUE(sound);
            audio.play(*sound);
            const auto samples = mix(1.2);
            // A tenth of a second at each end leaves out the fade-in and the end, which a filter may round.
            constexpr std::size_t margin = mixerRate / 10;
            EXPECT_GT(test::cleanness(hertz, samples, margin, samples.size() / mixerChannels - margin),
                      minDecibels);
            EXPECT_NEAR(amplitudeAt(hertz, samples), 0.5, 0.01);
        }
    }
}

/// An Ogg file may hold several Vorbis streams, one after the other, each with its own rate and channels.
/// A stream of a tone in each channel, alone in an Ogg file; one of them is a page long.
std::string vorbisStream(const std::string& tone, int rate, int channels, double seconds, int serial)
{
    // Channels are separated by a bar in the expression: two channels of a tone t become t|t.
    std::string tones = tone;
    for (int channel = 1; channel < channels; ++channel)
        tones += "|" + tone;
    // Streams that are joined into one file need different serial numbers, by which Ogg tells them
    // apart.
    return test::ffmpeg("-f lavfi -i 'aevalsrc=" + tones + ":d=" + std::to_string(seconds) +
                        ":s=" + std::to_string(rate) + "' -c:a libvorbis -q:a 6 -serial_offset " +
                        std::to_string(serial) + " -f ogg");
}

TEST(SoundFile, PlaysEveryStreamOfAChainedOgg)
{
    const struct {
        const char* what;
        int firstRate, secondRate, firstChannels, secondChannels;
        double firstSeconds;
    } cases[] = {{"of one rate", 48000, 48000, 2, 2, 0.5},
                 {"of two rates", 48000, 44100, 2, 2, 0.5},
                 {"of other channels", 22050, 44100, 1, 2, 0.5},
                 {"of many pages before one", 44100, 8000, 2, 1, 2.5}};
    for (const auto& [what, firstRate, secondRate, firstChannels, secondChannels, firstSeconds] : cases) {
        SCOPED_TRACE(what);
        // Joining the bytes of two complete Ogg files is all that it takes to make a chain.
        const auto sound = load(vorbisStream("0.5*sin(2*PI*440*t)", firstRate, firstChannels, firstSeconds, 100) +
                                vorbisStream("0.5*sin(2*PI*1000*t)", secondRate, secondChannels, 0.5, 200));
        ASSERT_TRUE(sound);
        const auto voice = audio.play(*sound);
        const auto first = mix(firstSeconds);
        const auto second = mix(0.499);
        EXPECT_NEAR(amplitudeAt(440, first), 0.5, 0.03);
        EXPECT_NEAR(amplitudeAt(1000, second), 0.5, 0.03);
        // Checked on the right as well, since in the last case the second stream is mono and must
        // still reach both sides.
        EXPECT_NEAR(amplitudeAt(1000, second, 1), 0.5, 0.03);
        // The first tone must be gone, so nothing of the first stream may leak past the change.
        EXPECT_LT(amplitudeAt(440, second), 0.03);
        mix(0.01);
        EXPECT_FALSE(audio.isValidVoiceHandle(voice));
    }
}

/// Each stream of a chain is screened as the first is.
TEST(SoundFile, RefusesAChainWithALaterStreamThatIsNoVorbis)
{
    const std::string good = vorbisStream("0.5*sin(2*PI*440*t)", 48000, 2, 0.5, 100);
    std::string damaged = vorbisStream("0.5*sin(2*PI*440*t)", 48000, 2, 0.5, 200);
    // Finds the header packet of type 5 by its first bytes. The escape ends before the v, which is
    // no hexadecimal digit, so the literal is one byte followed by the word.
    const std::size_t setup = damaged.find("\x05vorbis");
    ASSERT_NE(setup, std::string::npos);
    damaged[setup + 1] = 'V'; // The setup header's signature; Ogg's checksum is not what decoding looks at.
    // The stream in front is sound both times, so a check of the beginning alone would let these
    // files through.
    for (const std::string& later : {damaged, test::ffmpeg("-f lavfi -i sine=d=0.1 -c:a libopus -f ogg")})
        EXPECT_FALSE(load(good + later));
}

TEST(SoundFile, RefusesOtherData)
{
    const std::string tone = "-f lavfi -i sine=d=0.1 ";
    std::string oneHertz = test::ffmpeg(tone + "-f wav");
    // Bytes 24 to 27 of this WAVE header hold the sample rate, lowest byte first, which becomes 1.
    // The length 4 is needed because the literal contains zeros, at the first of which the string
    // would otherwise end.
    oneHertz.replace(24, 4, std::string("\1\0\0\0", 4));
    for (const std::string& file : {std::string(), std::string("text"), std::string("RIFF and no more"), oneHertz,
                                    test::ffmpeg(tone + "-f aiff"), test::ffmpeg(tone + "-c:a libopus -f ogg")})
        EXPECT_FALSE(load(file)) << file.substr(0, 4);
}

std::string littleEndian32(std::uint32_t value)
{
    // Shifts give the lowest byte first whatever the byte order of the machine: 0xFFFFFFF8 becomes
    // F8 FF FF FF.
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

// Writes the claimed size unchecked and adds no pad byte, so that a case can lie about its length.
std::string chunk(const std::string& id, const std::string& content, std::uint32_t claimed)
{
    return id + littleEndian32(claimed) + content;
}

std::string chunk(const std::string& id, const std::string& content)
{
    // The honest form: RIFF pads a chunk of odd length with a byte that its size leaves out.
    // "maker" claims 5 bytes and takes up 6.
    return chunk(id, content, static_cast<std::uint32_t>(content.size())) + std::string(content.size() % 2, '\0');
}

/// A RIFF WAVE file of the chunks, with their sizes as the RIFF chunk's.
std::string wave(const std::string& chunks)
{
    // The 4 counts the word WAVE, which belongs to the content of the RIFF chunk.
    return chunk("RIFF", "WAVE" + chunks, static_cast<std::uint32_t>(4 + chunks.size()));
}

/// The chunk list of a RIFF file is screened before the library sees it: on chunks that claim nearly 4 GiB it never
/// returned. What recorders and pipes write is still read.
TEST(SoundFile, ReadsWaveFilesWhoseChunksFollowEachOther)
{
    const std::string pcm = test::ffmpeg("-f lavfi -i sine=d=0.1 -fflags +bitexact -f wav");
    const std::size_t data = pcm.find("data");
    ASSERT_NE(data, std::string::npos);
    // The first 12 bytes are RIFF, its size and WAVE.
    const std::string format = pcm.substr(12, data - 12); // "fmt " and whatever ffmpeg puts before "data".
    // Skips the name and size of the data chunk, 4 bytes each.
    const std::string samples = pcm.substr(data + 8);
    const std::string sound = chunk("data", samples);
    const std::string nearly4GiB = littleEndian32(0xFFFFFFF8);
    // The lengths for substr count from the front: 12 bytes of RIFF header, the format, 8 bytes of
    // chunk header and 999 bytes of what follows. The 11 are the header of JUNK and its 3 bytes,
    // without the pad. In the list whose type is "file", the next four bytes look like that name's
    // size, but a list begins with its type, so its parts start only after it. In "a part past its
    // list", ISFT claims 9 bytes where 5 are left.
    const struct {
        const char* what;
        std::string file;
        bool read;
    } cases[] = {
        {"as written", pcm, true},
        {"with metadata around",
         wave(chunk("LIST", "INFO" + chunk("ISFT", "maker")) + format + chunk("LIST", "wavl" + chunk("JUNK", "abc")) +
              sound + chunk("cue ", "x")),
         true},
        {"written to a pipe", chunk("RIFF", "WAVE" + format + chunk("data", samples, 0xFFFFFFFF), 0xFFFFFFFF), true},
        {"cut in its samples", wave(format + sound).substr(0, 12 + format.size() + 8 + 999), true},
        {"with a RIFF chunk of no size", chunk("RIFF", "WAVE" + format + sound, 0), true},
        {"with bytes after the RIFF chunk", wave(format + sound) + "JUNK" + nearly4GiB, true},
        {"last chunk without its pad byte",
         wave(format + sound + chunk("JUNK", "odd")).substr(0, 12 + format.size() + sound.size() + 11), true},
        {"a part of a list of nearly 4 GiB",
         wave(format + chunk("LIST", "INFO" + chunk("JUNK", "", 0xFFFFFFF8)) + sound), false},
        {"a list whose type reads as a part of nearly 4 GiB",
         wave(format + chunk("LIST", "file" + nearly4GiB + std::string(8, '\0')) + sound), true},
        {"a list past the file", wave(chunk("LIST", "file" + nearly4GiB, 12)), false},
        {"a part past its list", wave(format + chunk("LIST", "INFO" + chunk("ISFT", "maker", 9)) + sound), false},
        {"a chunk past the file before the samples",
         wave(format + chunk("JUNK", "", 1000) + sound).substr(0, 12 + format.size() + 8 + 999), false},
        {"a format of nearly 4 GiB", wave(chunk("fmt ", format.substr(8), 0xFFFFFFF8) + sound), false},
        {"no WAVE", "RIFF" + littleEndian32(4 + format.size() + sound.size()) + "AVI " + format + sound, false},
    };
    for (const auto& [what, file, read] : cases)
        EXPECT_EQ(load(file) != nullptr, read) << what;
}

TEST(AudioConverter, KeepsTheCentreOfSurroundSoundInTheMiddle)
{
    // Four channels are left out: in Vorbis order they are the corners of a square and have no
    // centre.
    for (const int channels : {3, 5, 6, 7, 8, 12}) {
        SCOPED_TRACE(channels);
        std::vector<float> frames(64 * channels), output;
        // In Vorbis order the centre is the second channel, so index 1 of each frame is set and
        // the rest stay silent. It must come out equally on both sides.
        for (std::size_t centre = 1; centre < frames.size(); centre += channels)
            frames[centre] = 1;
        AudioConverter converter(mixerRate, channels, ChannelOrder::vorbis);
        converter.convert(frames, output);
        ASSERT_EQ(output.size(), 64u * mixerChannels);
        EXPECT_GT(output[0], 0.05);
        EXPECT_NEAR(output[0], output[1], 1e-3);
    }
}

/// The levels at which 5.1 comes out in stereo, as the guide for authors gives them.
TEST(AudioConverter, MixesFiveOneDownAtTheLevelsTheGuideGives)
{
    // One row for each input channel in WAVE order, with its share on the left and on the right.
    // Each column adds up to 0.994, so six channels at full level stay just below clipping.
    const float levels[][2] = {{0.29f, 0}, {0, 0.29f}, {0.21f, 0.21f}, {0.09f, 0.09f}, {0.25f, 0.154f}, {0.154f, 0.25f}};
    constexpr int channels = 6;
    for (int channel = 0; channel < channels; ++channel) {
        SCOPED_TRACE(channel);
        std::vector<float> frames(64 * channels), output;
        for (std::size_t at = channel; at < frames.size(); at += channels)
            frames[at] = 1;
        AudioConverter converter(mixerRate, channels, ChannelOrder::wave);
        converter.convert(frames, output);
        EXPECT_NEAR(output[0], levels[channel][0], 0.005) << output[0];
        EXPECT_NEAR(output[1], levels[channel][1], 0.005) << output[1];
    }
}

TEST(AudioSystem, PausesSeeksAndLoops)
{
    const auto sound = ramp();
    sound->setLooping(true);
    const auto voice = audio.play(*sound);
    EXPECT_NEAR(mix(0.03).back(), 0.3, 1e-3);

    audio.setPauseAll(true);
    EXPECT_TRUE(audio.getPause(voice));
    // Paused voices give silence and keep their position: the next 0.03 s go on from 0.03 and end
    // at 0.06, a value of 0.6.
    EXPECT_EQ(peak(mix(0.03)), 0);
    audio.setPause(voice, false);
    EXPECT_NEAR(mix(0.03).back(), 0.6, 1e-3);

    audio.seek(voice, 0.01);
    // From 0.01 the voice runs to 0.32, which is three rounds of 0.1 s and 0.02 more, hence 0.2.
    EXPECT_NEAR(mix(0.31).back(), 0.2, 1e-3);
    // A target outside the sound, or one that is no number, leads to the start, so 0.01 s later
    // the ramp is at 0.1.
    for (const double beyond : {-1.0, 1e300, std::nan("")}) {
        audio.seek(voice, beyond);
        EXPECT_NEAR(mix(0.01).back(), 0.1, 1e-3) << beyond;
    }

    audio.setLooping(voice, false);
    // The voice stood at 0.01, so 0.09 s of sound are left, then silence, and without looping the
    // voice ends.
    EXPECT_EQ(mix(0.1).back(), 0);
    EXPECT_FALSE(audio.isValidVoiceHandle(voice));
}

TEST(AudioSystem, AddsVoicesAndClipsTheSum)
{
    const auto sound = ramp();
    sound->setVolume(0.5f);
    const auto first = audio.play(*sound);
    audio.play(*sound, 1.0f);
    // The first voice takes the sound's volume, the second its own: 0.2 * 0.5 + 0.2 * 1 = 0.3. At
    // 0.09 s the sum would be 1.35 and is held at 1.
    EXPECT_NEAR(mix(0.02).back(), 0.3, 1e-3);
    EXPECT_EQ(mix(0.07).back(), 1);

    sound->setSingleInstance(true);
    audio.play(*sound);
    EXPECT_FALSE(audio.isValidVoiceHandle(first));
    // Only the new voice is left, at 0.1 * 0.5. Had an older one gone on, the sum would be higher.
    EXPECT_NEAR(mix(0.01).back(), 0.05, 1e-3);
}

TEST(AudioSystem, InaudibleVoicesStandStillTickOrEnd)
{
    // After 0.05 s at volume 0 the voice is made audible and mixed for 0.01 s. One that stood
    // still is then at 0.01 and gives 0.1, one that ticked on is at 0.06 and gives 0.6, and one
    // that was killed gives nothing.
    const struct {
        bool tick, kill;
        double reached;
    } cases[] = {{false, false, 0.1}, {true, false, 0.6}, {true, true, 0}};
    for (const auto& [tick, kill, reached] : cases) {
        const auto sound = ramp();
        const auto voice = audio.play(*sound, 0);
        audio.setInaudibleBehavior(voice, tick, kill);
        mix(0.05);
        audio.setVolume(voice, 1);
        EXPECT_NEAR(mix(0.01).back(), reached, 1e-3) << tick << kill;
    }
}

TEST(AudioSystem, StaleHandlesAreHarmless)
{
    auto dropped = ramp();
    const auto kept = ramp();
    const auto stale = audio.play(*dropped);
    // Destroying the source ends its voice, and the one started next may take over its place in
    // the system. The old handle must not reach that new voice.
    dropped.reset();
    const auto live = audio.play(*kept);

    audio.setVolume(stale, 0.1f);
    audio.setPause(stale, true);
    audio.stop(stale);
    EXPECT_FALSE(audio.seek(stale, 0.05));
    EXPECT_EQ(audio.getVolume(stale), 0);
    // The live voice is neither quieter, paused nor stopped: 0.01 s into the ramp it gives its
    // full 0.1.
    EXPECT_NEAR(mix(0.01).back(), 0.1, 1e-3);
    audio.stop(live);
    EXPECT_EQ(peak(mix(0.01)), 0);
}

TEST(AudioSystem, AnEmptyLoopingSoundEnds)
{
    // A valid file without samples is accepted. Going back to the start of it yields no sound, so
    // looping must not keep its voice alive.
    const auto sound = load(test::ffmpeg("-f lavfi -i sine -t 0 -f wav"));
    ASSERT_TRUE(sound);
    sound->setLooping(true);
    const auto voice = audio.play(*sound);
    mix(0.01);
    EXPECT_FALSE(audio.isValidVoiceHandle(voice));
}

TEST(AudioSystem, KeepsThePaceWithAndWithoutADevice)
{
    const auto sound = load(test::ffmpeg("-f lavfi -i sine=d=0.3 -f wav"));
    for (const char* driver : {"dummy", "missing"}) {
        SCOPED_TRACE(driver);
        // SDL reads the variable when audio is initialised, so it has to be set before init. The
        // dummy driver plays to nowhere, and the other name belongs to no driver, so no device
        // opens.
        setenv("SDL_AUDIODRIVER", driver, 1);
        const auto start = std::chrono::steady_clock::now();
        audio.init();
        const auto voice = audio.play(*sound);
        EXPECT_TRUE(test::waitUntil([&] { return !audio.isValidVoiceHandle(voice); }));
        // The sound lasts 300 ms. Ending much sooner would mean that it was mixed in one go
        // instead of at the pace of a clock.
        EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

        // Starts paused so that it cannot end by itself; only deinit can make the handle invalid.
        const auto paused = audio.play(*sound, 1, true);
        audio.deinit();
        EXPECT_FALSE(audio.isValidVoiceHandle(paused));
    }
}

TEST(WebMAudioSource, PlaysBuffersInOrderAndNeverEarly)
{
    WebMAudioSource source(6);
    audio.play(source);
    // Fills a buffer as a writer does: take, fill, commit. Start times are given in frames and
    // turned into seconds here, so the cases can count single samples.
    const auto write = [&](std::size_t frames, float value, double startFrame) {
        WebMAudioSource::Buffer* buffer = source.takeWriteBuffer(false);
        ASSERT_TRUE(buffer);
        *buffer = {std::vector(frames * mixerChannels, value), startFrame / mixerRate, 0};
        source.commitWriteBuffer();
    };
    const auto play = [](int frames) { return mix(static_cast<double>(frames) / mixerRate); };
    const auto played = [&] { return std::lround(source.playedSeconds() * mixerRate); };

    // The empty buffer is passed over. Frames 0 and 1 play 0.5, frame 2 is silent because the next
    // buffer belongs at 3, and frame 3 plays 0.25. The last buffer is already late and follows at
    // once.
    write(0, 0, 0);
    write(2, 0.5f, 0);
    write(1, 0.25f, 3);
    write(2, 1, 0);
    // With four buffers committed and none played there is none free, and a writer that does not
    // wait gets null.
    EXPECT_FALSE(source.takeWriteBuffer(false));
    EXPECT_THAT(play(1), testing::ElementsAre(0.5, 0.5));
    EXPECT_EQ(played(), 1);
    EXPECT_THAT(play(4), testing::ElementsAre(0.5, 0.5, 0, 0, 0.25, 0.25, 1, 1));
    EXPECT_EQ(played(), 1); // The last buffer came late: what has been played is where its first sample belongs.

    source.clear();
    EXPECT_EQ(played(), 0);
    // After clear the time starts again at 0, so the buffer for frame 1 waits one frame. The
    // position then ends at 2, where the sound ends; the silent frame after it does not count.
    write(1, 0.75f, 1);
    EXPECT_THAT(play(3), testing::ElementsAre(0, 0, 0.75, 0.75, 0, 0));
    EXPECT_EQ(played(), 2);
    audio.setPause(audio.play(source), true); // A paused voice plays nothing.
    play(2);
    // Playing the source anew puts its position back to 0, and mixing while paused leaves it
    // there.
    EXPECT_EQ(played(), 0);
}

TEST(WebMAudioSource, CountsSilenceAsPlayedOnlyWhereTheWriterSaysNoSoundIsMissing)
{
    WebMAudioSource source(6);
    audio.play(source);
    const auto write = [&](std::size_t frames, double startFrame) {
        WebMAudioSource::Buffer* buffer = source.takeWriteBuffer(false);
        ASSERT_TRUE(buffer);
        *buffer = {std::vector(frames * mixerChannels, 0.5f), startFrame / mixerRate, 0};
        source.commitWriteBuffer();
    };
    const auto play = [](int frames) { return mix(static_cast<double>(frames) / mixerRate); };
    const auto played = [&] { return std::lround(source.playedSeconds() * mixerRate); };
    const auto completeUntil = [&](double frame) { source.markCompleteUntil(frame / mixerRate); };

    // A writer that falls behind: the voice plays silence, and its position waits for the sound to come.
    write(2, 0);
    play(100);
    EXPECT_EQ(played(), 2);
    // This sound continues at frame 2 although 100 frames have been mixed. It plays without delay,
    // and the position goes on from 2 to 4.
    write(2, 2);
    EXPECT_THAT(play(3), testing::ElementsAre(0.5, 0.5, 0.5, 0.5, 0, 0));
    EXPECT_EQ(played(), 4);

    // Up to where the writer has read its file, silence is the film's own: the sound has ended, or has a gap.
    completeUntil(10);
    completeUntil(7); // What is known stays known.
    // Of 20 silent frames only those up to the mark at 10 count.
    play(20);
    EXPECT_EQ(played(), 10);
    write(1, 9); // Sound that the writer had not vouched for after all is late, and sets the position back.
    play(1);
    // The late buffer puts the position back to 9, and its one frame brings it to 10 again.
    EXPECT_EQ(played(), 10);

    source.clear();
    // Clearing drops the old mark too. If the one at 10 still held, the five silent frames would
    // count and the position would be 5.
    completeUntil(0);
    play(5);
    EXPECT_EQ(played(), 0);
}

} // namespace
