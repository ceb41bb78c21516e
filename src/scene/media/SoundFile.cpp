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
#include <limits>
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

/// The samples of a sound in the mixer's format, within the most that a sound may hold.
class Samples {
public:
    /// Reserves what the header claims, within that most and a bound by the size of the file.
    Samples(double claimedSeconds, std::size_t fileBytes)
    {
        const std::size_t claimed = static_cast<std::size_t>(claimedSeconds * mixerRate + blockFrames) * mixerChannels;
        samples_.reserve(std::min({claimed, maxSamples, fileBytes * maxSamplesReservedPerByte}));
    }

    /// False once the sound holds more than a sound may.
    bool add(AudioConverter& converter, std::span<const float> interleaved)
    {
        converter.convert(interleaved, samples_);
        return samples_.size() <= maxSamples;
    }

    void finish(AudioConverter& converter) { converter.finish(samples_); }

    std::vector<float> take()
    {
        // Shrinking copies, which a header that told the length needs not.
        if (samples_.capacity() - samples_.size() > 2 * blockFrames * mixerChannels)
            samples_.shrink_to_fit();
        return std::move(samples_);
    }

    static constexpr std::size_t blockFrames = 4096;

private:
    std::vector<float> samples_;
};

std::optional<Refusal> refuseLength(double seconds)
{
    if (seconds > maxSeconds)
        return Refusal{"it lasts " + lasting(seconds) + ", more than the " + lasting(maxSeconds) +
                       " that a sound may last"};
    return {};
}

const Refusal tooLong{"it decodes into more than the " + lasting(maxSeconds) + " that a sound may last"};

std::variant<std::vector<float>, Refusal> decodeWave(std::span<const std::uint8_t> bytes)
{
    const auto wave = WaveChunks::screen(bytes);
    if (!wave)
        return Refusal{"it is no RIFF WAVE file whose chunks lie one after the other inside it"};
    MemoryFile memory(wave->pieces());
    SF_INFO info{};
    const auto file = memory.open(info);
    if (!file)
        return Refusal{sf_strerror(nullptr)};
    if (!AudioConverter::supports(info.samplerate, info.channels))
        return Refusal{"it has " + std::to_string(info.channels) + " channels at " + std::to_string(info.samplerate) +
                       " Hz"};

    // Refused by the length of its header before anything is decoded, and by the samples it decodes into when the
    // header claims less.
    const double seconds = static_cast<double>(std::max<sf_count_t>(info.frames, 0)) / info.samplerate;
    if (auto refusal = refuseLength(seconds))
        return *refusal;
    AudioConverter converter(info.samplerate, info.channels, ChannelOrder::wave);
    std::vector<float> block(Samples::blockFrames * info.channels);
    Samples samples(seconds, bytes.size());
    for (sf_count_t count; (count = sf_read_float(file.get(), block.data(), std::ssize(block))) > 0;)
        if (!samples.add(converter, std::span(block).first(count)))
            return tooLong;
    samples.finish(converter);
    return samples.take();
}

/// Hands out the pages of an Ogg file in memory in order, stepping over bytes that are no page.
class OggPages {
public:
    explicit OggPages(std::span<const std::uint8_t> bytes) : bytes_(bytes) { ogg_sync_init(&sync_); }
    ~OggPages() { ogg_sync_clear(&sync_); }
    OggPages(const OggPages&) = delete;
    OggPages& operator=(const OggPages&) = delete;

    /// False at the end of the bytes.
    bool next(ogg_page& page)
    {
        for (;;) {
            const int found = ogg_sync_pageout(&sync_, &page);
            if (found > 0)
                return true;
            if (found < 0)
                continue;
            if (fed_ == bytes_.size())
                return false;
            constexpr std::size_t blockSize = 4096;
            const std::size_t count = std::min(blockSize, bytes_.size() - fed_);
            char* buffer = ogg_sync_buffer(&sync_, static_cast<long>(count));
            if (!buffer)
                return false;
            std::copy_n(bytes_.begin() + fed_, count, buffer);
            ogg_sync_wrote(&sync_, static_cast<long>(count));
            fed_ += count;
        }
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t fed_ = 0;
    ogg_sync_state sync_;
};

/// What the pages of one logical stream of a chained Ogg file tell before it is decoded.
struct OggStreamPlan {
    int serial;
    long rate;
    int channels;
    ogg_int64_t frames; ///< The last page's granule position, which counts the stream's frames.
};

/// The streams of an Ogg file in their order, each from its identification header, which the first page of a
/// stream holds alone. A stream that is not Vorbis refuses the file.
std::variant<std::vector<OggStreamPlan>, Refusal> planOggStreams(std::span<const std::uint8_t> bytes)
{
    constexpr std::size_t identificationSize = 30;
    constexpr std::string_view vorbisIdentification("\x01vorbis", 7);
    std::vector<OggStreamPlan> plans;
    OggPages pages(bytes);
    for (ogg_page page; pages.next(page);) {
        const int serial = ogg_page_serialno(&page);
        if (ogg_page_bos(&page)) {
            const std::span body(page.body, static_cast<std::size_t>(page.body_len));
            if (body.size() < identificationSize || !startsWith(body, vorbisIdentification))
                return Refusal{"its Ogg stream " + std::to_string(plans.size() + 1) + " is not Vorbis"};
            plans.push_back({serial, static_cast<long>(littleEndian32(body.subspan(12))), body[11], 0});
        } else if (!plans.empty() && serial == plans.back().serial) {
            plans.back().frames = std::max(plans.back().frames, ogg_page_granulepos(&page));
        }
    }
    if (plans.empty())
        return Refusal{"it holds no Ogg stream"};
    return plans;
}

/// The decoder of one logical Vorbis stream, from its three headers to its last page.
class VorbisStream {
public:
    explicit VorbisStream(int serial) : serial_(serial)
    {
        ogg_stream_init(&stream_, serial);
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }

    ~VorbisStream()
    {
        if (decoding_) {
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
        }
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
        ogg_stream_clear(&stream_);
    }

    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;

    int serial() const { return serial_; }
    const vorbis_info& info() const { return info_; }
    /// Whether its three headers were read.
    bool decoding() const { return decoding_; }

    /// Takes a page of this stream. The last page's granule position ends the stream's sound there.
    void take(ogg_page& page)
    {
        if (ogg_stream_pagein(&stream_, &page) == 0 && ogg_page_eos(&page) && ogg_page_granulepos(&page) >= 0)
            end_ = ogg_page_granulepos(&page);
    }

    enum class Step { none, headersRead, damagedHeaders, sound };

    /// Reads the next packet of what was taken: a header, or sound, which `sound(..)` then hands out.
    Step next()
    {
        ogg_packet packet;
        int found;
        do // A gap, where a page was lost or damaged, is told once and stepped over; sound goes on after it.
            found = ogg_stream_packetout(&stream_, &packet);
        while (found < 0);
        if (found == 0)
            return Step::none;
        if (headers_ < 3) {
            if (vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0)
                return Step::damagedHeaders;
            if (++headers_ < 3)
                return next();
            decoding_ = vorbis_synthesis_init(&dsp_, &info_) == 0;
            if (!decoding_)
                return Step::damagedHeaders;
            vorbis_block_init(&dsp_, &block_);
            return Step::headersRead;
        }
        if (vorbis_synthesis(&block_, &packet) == 0)
            vorbis_synthesis_blockin(&dsp_, &block_);
        return Step::sound;
    }

    /// Appends the decoded frames, interleaved, up to the end that the last page gives.
    void sound(std::vector<float>& interleaved)
    {
        interleaved.clear();
        float** planes = nullptr;
        for (int frames; (frames = vorbis_synthesis_pcmout(&dsp_, &planes)) > 0;) {
            const auto kept = static_cast<std::size_t>(std::clamp<ogg_int64_t>(end_ - decoded_, 0, frames));
            const auto channels = static_cast<std::size_t>(info_.channels);
            const std::size_t start = interleaved.size();
            interleaved.resize(start + kept * channels);
            for (std::size_t channel = 0; channel < channels; ++channel)
                for (std::size_t frame = 0; frame < kept; ++frame)
                    interleaved[start + frame * channels + channel] = planes[channel][frame];
            decoded_ += kept;
            vorbis_synthesis_read(&dsp_, frames);
        }
    }

private:
    int serial_;
    ogg_stream_state stream_;
    vorbis_info info_;
    vorbis_comment comment_;
    vorbis_dsp_state dsp_;
    vorbis_block block_;
    bool decoding_ = false;
    int headers_ = 0;
    ogg_int64_t decoded_ = 0;
    ogg_int64_t end_ = std::numeric_limits<ogg_int64_t>::max();
};

/// An Ogg file may chain several Vorbis streams, one after the other, each of its own rate and channels: each is
/// decoded in turn and converted by itself. Pages of a stream that began before the current one are stepped over.
std::variant<std::vector<float>, Refusal> decodeVorbis(std::span<const std::uint8_t> bytes)
{
    auto planned = planOggStreams(bytes);
    if (auto* refusal = std::get_if<Refusal>(&planned))
        return *refusal;
    const auto& plans = std::get<std::vector<OggStreamPlan>>(planned);
    double seconds = 0;
    for (std::size_t index = 0; index < plans.size(); ++index) {
        const OggStreamPlan& plan = plans[index];
        if (!AudioConverter::supports(static_cast<double>(plan.rate), plan.channels))
            return Refusal{"its Ogg stream " + std::to_string(index + 1) + " has " + std::to_string(plan.channels) +
                           " channels at " + std::to_string(plan.rate) + " Hz"};
        seconds += static_cast<double>(plan.frames) / static_cast<double>(plan.rate);
    }
    if (auto refusal = refuseLength(seconds))
        return *refusal;

    Samples samples(seconds, bytes.size());
    std::optional<VorbisStream> stream;
    std::optional<AudioConverter> converter;
    std::size_t number = 0;
    std::vector<float> block;
    OggPages pages(bytes);
    const auto headersMissing = [&] {
        return Refusal{"its Ogg stream " + std::to_string(number) + " does not begin with the three headers of Vorbis"};
    };
    for (ogg_page page; pages.next(page);) {
        if (ogg_page_bos(&page)) {
            if (stream && !stream->decoding())
                return headersMissing();
            if (converter)
                samples.finish(*converter);
            converter.reset();
            stream.emplace(ogg_page_serialno(&page));
            ++number;
        }
        if (!stream || ogg_page_serialno(&page) != stream->serial())
            continue;
        stream->take(page);
        for (auto step = stream->next(); step != VorbisStream::Step::none; step = stream->next()) {
            if (step == VorbisStream::Step::damagedHeaders)
                return headersMissing();
            const vorbis_info& info = stream->info();
            if (step == VorbisStream::Step::headersRead) {
                if (!AudioConverter::supports(static_cast<double>(info.rate), info.channels))
                    return Refusal{"its Ogg stream " + std::to_string(number) + " has " +
                                   std::to_string(info.channels) + " channels at " + std::to_string(info.rate) +
                                   " Hz"};
                converter.emplace(static_cast<int>(info.rate), info.channels, ChannelOrder::vorbis);
                continue;
            }
            stream->sound(block);
            if (converter && !samples.add(*converter, block))
                return tooLong;
        }
    }
    if (stream && !stream->decoding())
        return headersMissing();
    if (converter)
        samples.finish(*converter);
    return samples.take();
}

std::variant<std::vector<float>, Refusal> decode(std::span<const std::uint8_t> bytes)
{
    if (startsWith(bytes, "OggS"))
        return decodeVorbis(bytes);
    if (startsWith(bytes, "RIFF"))
        return decodeWave(bytes);
    return Refusal{"it is neither a RIFF WAVE nor an Ogg Vorbis file"};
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
