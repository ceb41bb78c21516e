#include "scene/media/SoundFile.h"

#include "foundation/Logger.h"
#include "foundation/StreamName.h"
#include "scene/media/AudioConverter.h"
#include "scene/media/ReadBytes.h"

#include <sndfile.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <array>
#include <iomanip>
#include <optional>
#include <sstream>
#include <variant>

namespace NQosgAV {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgAV.AudioSource");

/// The longest sound, in seconds: an hour takes 1.4 GB, and a small file of compressed silence can claim far more.
constexpr int maxSeconds = 3600;
constexpr std::size_t maxSamples = std::size_t{maxSeconds} * mixerRate * mixerChannels;
/// A header that claims a length reserves its samples, but no more than this many for each byte of the file: an
/// Ogg file's length is what its last page claims. Vorbis silence at 8 kHz comes to about a thousand.
constexpr std::size_t maxSamplesReservedPerByte = 2048;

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

/// Serves bytes in memory to libsndfile, as the pieces of one file that follow each other, without a copy.
class MemoryFile {
public:
    explicit MemoryFile(std::vector<std::span<const std::uint8_t>> pieces) : pieces_(std::move(pieces))
    {
        for (const auto piece : pieces_)
            length_ += std::ssize(piece);
    }

    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> open(SF_INFO& info)
    {
        SF_VIRTUAL_IO operations{length, seek, read, nullptr, tell};
        return {sf_open_virtual(&operations, SFM_READ, &info, this), sf_close};
    }

private:
    static MemoryFile& from(void* self) { return *static_cast<MemoryFile*>(self); }
    static sf_count_t length(void* self) { return from(self).length_; }
    static sf_count_t tell(void* self) { return from(self).position_; }

    static sf_count_t seek(sf_count_t offset, int whence, void* self)
    {
        const sf_count_t origin = whence == SEEK_CUR ? tell(self) : whence == SEEK_END ? length(self) : 0;
        return from(self).position_ = origin + std::clamp(offset, -origin, length(self) - origin);
    }

    static sf_count_t read(void* destination, sf_count_t wanted, void* self)
    {
        MemoryFile& file = from(self);
        auto* out = static_cast<std::uint8_t*>(destination);
        sf_count_t done = 0;
        sf_count_t start = 0; // Of the piece, in the file.
        for (const auto piece : file.pieces_) {
            const sf_count_t end = start + std::ssize(piece);
            if (done < wanted && file.position_ < end) {
                const sf_count_t count = std::min(wanted - done, end - file.position_);
                std::copy_n(piece.begin() + (file.position_ - start), count, out + done);
                done += count;
                file.position_ += count;
            }
            start = end;
        }
        return done;
    }

    std::vector<std::span<const std::uint8_t>> pieces_;
    sf_count_t length_ = 0;
    sf_count_t position_ = 0;
};

std::uint32_t littleEndian32(std::span<const std::uint8_t> bytes)
{
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
}

/// A RIFF WAVE file as libsndfile is given it: a header of its own, then the chunks that decoding needs ("fmt ",
/// "fact" and "data") as the file has them. The library steps over a chunk, and over the parts of a "LIST" chunk, in
/// 32 bits, and never moves on from one that claims nearly 4 GiB; metadata chunks are not needed for the sound.
class WaveChunks {
public:
    /// Nothing when the chunks do not follow each other inside the file; only the "data" chunk may run past its end,
    /// as a recording cut short or written to a pipe leaves it. Past the end that the RIFF chunk gives (which some
    /// writers leave at 0), chunks are taken while they are whole, and what follows is no part of the file.
    static std::optional<WaveChunks> screen(std::span<const std::uint8_t> bytes)
    {
        constexpr std::size_t fileHeader = 12;
        constexpr std::size_t chunkHeader = 8;
        if (bytes.size() < fileHeader || !std::equal(bytes.begin() + 8, bytes.begin() + 12, "WAVE"))
            return {};
        const std::uint64_t riffEnd = chunkHeader + std::uint64_t{littleEndian32(bytes.subspan(4))};
        WaveChunks chunks;
        for (std::size_t at = fileHeader; at + chunkHeader <= bytes.size();) {
            const auto id = bytes.subspan(at, 4);
            const std::uint64_t size = littleEndian32(bytes.subspan(at + 4));
            const bool data = std::equal(id.begin(), id.end(), "data");
            const std::uint64_t padded = chunkHeader + size + size % 2;
            // Only the last chunk's pad byte may be missing.
            const std::size_t taken = std::min<std::uint64_t>(padded, bytes.size() - at);
            const bool whole = (taken == padded || data || taken + 1 == padded) &&
                               (!std::equal(id.begin(), id.end(), "LIST") ||
                                listIsWhole(bytes.subspan(at + chunkHeader, taken - chunkHeader)));
            if (!whole && at < riffEnd)
                return {};
            if (!whole)
                break;
            if (data || std::equal(id.begin(), id.end(), "fmt ") || std::equal(id.begin(), id.end(), "fact"))
                chunks.kept_.push_back(bytes.subspan(at, taken));
            at += taken;
        }
        std::uint64_t size = 4;
        for (const auto chunk : chunks.kept_)
            size += chunk.size();
        const auto riffSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX));
        chunks.header_ = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
        for (int i = 0; i < 4; ++i)
            chunks.header_[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
        return chunks;
    }

    std::vector<std::span<const std::uint8_t>> pieces() const
    {
        std::vector<std::span<const std::uint8_t>> pieces{header_};
        pieces.insert(pieces.end(), kept_.begin(), kept_.end());
        return pieces;
    }

private:
    /// Whether a "LIST" chunk's content is a type and parts that follow each other inside it.
    static bool listIsWhole(std::span<const std::uint8_t> content)
    {
        constexpr std::size_t typeSize = 4;
        constexpr std::size_t partHeader = 8;
        if (content.size() < typeSize)
            return false;
        std::size_t at = typeSize;
        while (at + partHeader <= content.size()) {
            const std::uint64_t size = littleEndian32(content.subspan(at + 4));
            const std::uint64_t padded = partHeader + size + size % 2;
            if (at + padded > content.size() + size % 2)
                return false;
            at = std::min<std::uint64_t>(at + padded, content.size());
        }
        return true;
    }

    std::array<std::uint8_t, 12> header_{};
    std::vector<std::span<const std::uint8_t>> kept_;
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

/// Why a file is no sound, for the message that refuses it.
struct Refusal {
    std::string reason;
};

std::string lasting(double seconds)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(0) << seconds << " s";
    return text.str();
}

std::variant<std::vector<float>, Refusal> decode(std::span<const std::uint8_t> bytes)
{
    const bool ogg = startsWith(bytes, "OggS");
    if (!ogg && !startsWith(bytes, "RIFF"))
        return Refusal{"it is neither a RIFF WAVE nor an Ogg Vorbis file"};
    if (ogg && !hasVorbisHeaders(bytes))
        return Refusal{"its first Ogg stream does not begin with the three headers of Vorbis"};
    const auto wave = ogg ? std::nullopt : WaveChunks::screen(bytes);
    if (!ogg && !wave)
        return Refusal{"it is no RIFF WAVE file whose chunks lie one after the other inside it"};
    MemoryFile memory(ogg ? std::vector{bytes} : wave->pieces());
    SF_INFO info{};
    const auto file = memory.open(info);
    if (!file)
        return Refusal{sf_strerror(nullptr)};
    if (!AudioConverter::supports(info.samplerate, info.channels))
        return Refusal{"it has " + std::to_string(info.channels) + " channels at " + std::to_string(info.samplerate) +
                       " Hz"};
    if (ogg && (info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_VORBIS)
        return Refusal{"its Ogg stream is not Vorbis"};

    // Refused by the length of its header before anything is decoded, and by the samples it decodes into when the
    // header claims less; the samples are reserved by the header, within the most a sound may hold and a bound by
    // the size of the file.
    const double seconds = static_cast<double>(std::max<sf_count_t>(info.frames, 0)) / info.samplerate;
    if (seconds > maxSeconds)
        return Refusal{"it lasts " + lasting(seconds) + ", more than the " + lasting(maxSeconds) +
                       " that a sound may last"};
    constexpr std::size_t blockFrames = 4096;
    AudioConverter converter(info.samplerate, info.channels, ogg ? ChannelOrder::vorbis : ChannelOrder::wave);
    std::vector<float> block(blockFrames * info.channels);
    std::vector<float> samples;
    const std::size_t claimed = static_cast<std::size_t>(seconds * mixerRate + blockFrames) * mixerChannels;
    samples.reserve(std::min({claimed, maxSamples, bytes.size() * maxSamplesReservedPerByte}));
    for (sf_count_t count; (count = sf_read_float(file.get(), block.data(), std::ssize(block))) > 0;) {
        converter.convert(std::span(block).first(count), samples);
        if (samples.size() > maxSamples)
            return Refusal{"it decodes into more than the " + lasting(maxSeconds) + " that a sound may last"};
    }
    converter.finish(samples);
    // Shrinking copies, which a header that told the length needs not.
    if (samples.capacity() - samples.size() > block.size() * mixerChannels)
        samples.shrink_to_fit();
    return samples;
}

} // namespace

std::unique_ptr<AudioSource> createAudioSource(std::istream& stream)
{
    stream.clear();
    stream.seekg(0);
    auto sound = decode(readBytes(stream));
    if (auto* samples = std::get_if<std::vector<float>>(&sound))
        return std::make_unique<WaveSource>(std::move(*samples));
    logger.warn() << "Cannot create audio source! " << NQ::describeStream(stream) << ": "
                  << std::get<Refusal>(sound).reason;
    return nullptr;
}

} // namespace NQosgAV
