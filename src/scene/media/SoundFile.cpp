#include "scene/media/SoundFile.h"

#include "foundation/Logger.h"
#include "foundation/StreamName.h"
#include "scene/media/AudioConverter.h"
#include "scene/media/ReadBytes.h"

#include <sndfile.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <optional>

namespace NQosgAV {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgAV.AudioSource");

/// An hour takes 1.4 GB, and a small file of compressed silence can claim far more.
constexpr std::size_t maxSamples = std::size_t{3600} * mixerRate * mixerChannels;

class WaveInstance : public AudioSourceInstance {
public:
    explicit WaveInstance(std::span<const float> samples) : all_(samples), rest_(samples) {}

    std::size_t getAudio(std::span<float> samples) override
    {
        const std::size_t count = std::min(samples.size(), rest_.size());
        std::copy_n(rest_.begin(), count, samples.begin());
        rest_ = rest_.subspan(count);
        return count;
    }

    bool seek(double seconds) override
    {
        const std::size_t wholeFrames = all_.size() / mixerChannels;
        const auto frames = static_cast<double>(wholeFrames);
        const double frame = seconds > 0 ? std::min(seconds * mixerRate, frames) : 0;
        rest_ = all_.subspan(static_cast<std::size_t>(frame) * mixerChannels);
        return true;
    }

private:
    std::span<const float> all_;
    std::span<const float> rest_;
};

class WaveSource : public AudioSource {
public:
    explicit WaveSource(std::vector<float> samples) : samples_(std::move(samples)) {}
    ~WaveSource() override { stop(); }

private:
    std::unique_ptr<AudioSourceInstance> createInstance() override { return std::make_unique<WaveInstance>(samples_); }

    std::vector<float> samples_;
};

/// Serves bytes in memory to libsndfile.
class MemoryFile {
public:
    explicit MemoryFile(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> open(SF_INFO& info)
    {
        SF_VIRTUAL_IO operations{length, seek, read, nullptr, tell};
        return {sf_open_virtual(&operations, SFM_READ, &info, this), sf_close};
    }

private:
    static MemoryFile& from(void* self) { return *static_cast<MemoryFile*>(self); }
    static sf_count_t length(void* self) { return std::ssize(from(self).bytes_); }
    static sf_count_t tell(void* self) { return from(self).position_; }

    static sf_count_t seek(sf_count_t offset, int whence, void* self)
    {
        const sf_count_t origin = whence == SEEK_CUR ? tell(self) : whence == SEEK_END ? length(self) : 0;
        return from(self).position_ = origin + std::clamp(offset, -origin, length(self) - origin);
    }

    static sf_count_t read(void* destination, sf_count_t wanted, void* self)
    {
        const sf_count_t count = std::clamp<sf_count_t>(wanted, 0, length(self) - tell(self));
        std::copy_n(from(self).bytes_.begin() + tell(self), count, static_cast<std::uint8_t*>(destination));
        from(self).position_ += count;
        return count;
    }

    std::span<const std::uint8_t> bytes_;
    sf_count_t position_ = 0;
};

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view signature)
{
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

/// Whether the first logical stream begins with the three headers of Vorbis. libsndfile keeps what it allocated for
/// a Vorbis stream whose headers it cannot read, so those are checked before it sees them.
bool hasVorbisHeaders(std::span<const std::uint8_t> bytes)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream{};
    bool streamStarted = false;
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_comment comment;
    vorbis_comment_init(&comment);

    // The headers come first, so the bytes are handed over in blocks until they are complete.
    constexpr std::size_t blockSize = 4096;
    std::size_t fed = 0;
    int headers = 0;
    bool damaged = false;
    ogg_page page;
    while (headers < 3 && !damaged) {
        const int found = ogg_sync_pageout(&sync, &page);
        if (found == 0) {
            const std::size_t count = std::min(blockSize, bytes.size() - fed);
            char* buffer = count ? ogg_sync_buffer(&sync, static_cast<long>(count)) : nullptr;
            if (!buffer)
                break;
            std::copy_n(bytes.begin() + fed, count, buffer);
            ogg_sync_wrote(&sync, static_cast<long>(count));
            fed += count;
            continue;
        }
        if (found < 0)
            break; // Bytes that are no page.
        if (!streamStarted)
            streamStarted = ogg_stream_init(&stream, ogg_page_serialno(&page)) == 0;
        if (!streamStarted || ogg_stream_pagein(&stream, &page) != 0)
            continue; // A page of another stream.
        ogg_packet packet;
        while (headers < 3 && !damaged && ogg_stream_packetout(&stream, &packet) == 1) {
            damaged = vorbis_synthesis_headerin(&info, &comment, &packet) != 0;
            headers += damaged ? 0 : 1;
        }
    }

    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    if (streamStarted)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return headers == 3;
}

std::optional<std::vector<float>> decode(std::span<const std::uint8_t> bytes)
{
    const bool ogg = startsWith(bytes, "OggS");
    if (!ogg && !startsWith(bytes, "RIFF"))
        return {};
    if (ogg && !hasVorbisHeaders(bytes))
        return {};
    MemoryFile memory(bytes);
    SF_INFO info{};
    const auto file = memory.open(info);
    if (!file || !AudioConverter::supports(info.samplerate, info.channels))
        return {};
    if (ogg && (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_VORBIS)
        return {};

    // The length in the header is not trusted with an allocation.
    constexpr std::size_t blockFrames = 4096;
    AudioConverter converter(info.samplerate, info.channels, ogg ? ChannelOrder::vorbis : ChannelOrder::wave);
    std::vector<float> block(blockFrames * info.channels);
    std::vector<float> samples;
    for (sf_count_t count; (count = sf_read_float(file.get(), block.data(), std::ssize(block))) > 0;) {
        converter.convert(std::span(block).first(count), samples);
        if (samples.size() > maxSamples)
            return {};
    }
    converter.finish(samples);
    samples.shrink_to_fit();
    return samples;
}

} // namespace

std::unique_ptr<AudioSource> createAudioSource(std::istream& stream)
{
    stream.clear();
    stream.seekg(0);
    if (auto samples = decode(readBytes(stream)))
        return std::make_unique<WaveSource>(std::move(*samples));
    logger.warn() << "Cannot create audio source!";
    const std::string name = NQ::streamName(stream);
    logger.warn() << (name.empty() ? "The sound" : "`" + name + "'")
                  << " does not play: only WAV and Ogg Vorbis files do";
    return nullptr;
}

} // namespace NQosgAV
