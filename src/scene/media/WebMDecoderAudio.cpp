/*
 * Turns the packets of a WebM sound track into interleaved float samples, through libvorbis or
 * libopus behind one small interface. The constructor picks the codec and sets it up from the
 * track's private data; a setup that fails leaves codec_ null, and decode() then answers false.
 * The codecs keep state from packet to packet, so packets must come in order, with reset() before
 * a new start from the beginning. The codec drops the sound that only primes it, and the outer
 * decode() cuts the padding off the end.
 */
#include "scene/media/WebMDecoderAudio.h"

#include "foundation/Logger.h"
#include "foundation/ScopeExit.h"

#include <opus_multistream.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace NQosgAV {

using Bytes = std::span<const std::uint8_t>;

// After a false from decode() the samples mean nothing: Vorbis leaves them as they were, Opus
// empties them.
class WebMDecoderAudio::Codec {
public:
    virtual ~Codec() = default;
    virtual bool decode(Bytes packet, std::vector<float>& samples) = 0;
    virtual void reset() = 0;
};

namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgAV.WebMDecoderAudio");

/// Takes a size in Xiph lacing off the front of the bytes.
std::optional<std::size_t> takeLacedSize(Bytes& bytes)
{
    // A size is the sum of its bytes up to and including the first below 255: 255, 45 gives 300,
    // and 255 itself is written 255, 0. Bytes that run out before such an end give no size.
    constexpr std::uint8_t continues = 255;
    for (std::size_t size = 0; !bytes.empty();) {
        const std::uint8_t part = bytes.front();
        bytes = bytes.subspan(1);
        size += part;
        if (part != continues)
            return size;
    }
    return {};
}

std::optional<std::array<Bytes, 3>> splitVorbisHeaders(Bytes bytes)
{
    // The leading byte counts the packets less one, so 2 means three headers. Only the first two
    // have a stored size; the third takes whatever is left.
    constexpr std::uint8_t lacedSizes = 2;
    if (bytes.empty() || bytes.front() != lacedSizes)
        return {};
    bytes = bytes.subspan(1);
    // Both sizes stand before the data, and each call moves bytes past what it read, so afterwards
    // bytes begins at the first header.
    const auto first = takeLacedSize(bytes);
    const auto second = takeLacedSize(bytes);
    if (!first || !second || *first + *second > bytes.size())
        return {};
    return std::array{bytes.first(*first), bytes.subspan(*first, *second), bytes.subspan(*first + *second)};
}

ogg_packet toOggPacket(Bytes bytes)
{
    ogg_packet packet{};
    // The packet only borrows the bytes, which must outlive its use. Its pointer is not const, but
    // libvorbis only reads through it.
    packet.packet = const_cast<std::uint8_t*>(bytes.data());
    packet.bytes = std::ssize(bytes);
    packet.granulepos = -1; // Unknown; the library would trim the sound to fit any other value.
    return packet;
}

class VorbisCodec : public WebMDecoderAudio::Codec {
public:
    static std::unique_ptr<Codec> open(const WebMDemuxer& demuxer)
    {
        auto codec = std::make_unique<VorbisCodec>();
        // The order matters: the headers fill info_, which the comparisons and the state need, and
        // the block needs the state. The channel counts must agree because decode() interleaves by
        // info_ while the padding is cut by the demuxer's count.
        const bool opened = codec->readHeaders(demuxer.getAudioCodecPrivate()) &&
                            codec->info_.channels == demuxer.getChannels() &&
                            static_cast<double>(codec->info_.rate) == demuxer.getSampleRate() &&
                            vorbis_synthesis_init(&codec->state_, &codec->info_) == 0 &&
                            vorbis_block_init(&codec->state_, &codec->block_) == 0;
        return opened ? std::move(codec) : nullptr;
    }

    VorbisCodec() { vorbis_info_init(&info_); }

    /// Clearing a record that is still all zero is harmless.
    ~VorbisCodec() override
    {
        // In the reverse order of their setup, as the block refers to the state and the state to
        // the info.
        vorbis_block_clear(&block_);
        vorbis_dsp_clear(&state_);
        vorbis_info_clear(&info_);
    }

    bool decode(Bytes bytes, std::vector<float>& samples) override
    {
        ogg_packet packet = toOggPacket(bytes);
        // The first call decodes the packet into the block, the second overlaps the block with the
        // one before it in the state.
        if (vorbis_synthesis(&block_, &packet) != 0 || vorbis_synthesis_blockin(&state_, &block_) != 0)
            return false;

        float** planes = nullptr;
        // The planes, one for each channel, belong to the library, so they are copied out before
        // the frames are reported as read.
        const int frames = vorbis_synthesis_pcmout(&state_, &planes);
        samples.clear();
        for (int frame = 0; frame < frames; ++frame)
            for (int channel = 0; channel < info_.channels; ++channel)
                samples.push_back(planes[channel][frame]);
        // Without this the library would hand out the same frames again after the next packet.
        vorbis_synthesis_read(&state_, frames);
        return true;
    }

    // Keeps what the headers set up and drops only the overlap, so the next packet yields no
    // samples, like the very first.
    void reset() override { vorbis_synthesis_restart(&state_); }

private:
    bool readHeaders(Bytes codecPrivate)
    {
        const auto headers = splitVorbisHeaders(codecPrivate);
        if (!headers)
            return false;
        vorbis_comment comment;
        vorbis_comment_init(&comment);
        // Runs on the early return for a bad header too. The library insists on a comment record,
        // though nothing here reads it.
        const NQ::ScopeExit clearComment([&] { vorbis_comment_clear(&comment); });
        for (const Bytes& header : *headers) {
            ogg_packet packet = toOggPacket(header);
            // libvorbis accepts the identification header only when it is marked as the beginning
            // of the stream. Comparing addresses works because the loop goes by reference.
            packet.b_o_s = &header == &headers->front();
            if (vorbis_synthesis_headerin(&info_, &comment, &packet) != 0)
                return false;
        }
        return true;
    }

    vorbis_info info_;
    vorbis_dsp_state state_{};
    vorbis_block block_{};
};

class OpusCodec : public WebMDecoderAudio::Codec {
public:
    /// The rate of the codec itself. That of the track may be the recording's, which the library refuses.
    static constexpr int rate = 48000;

    static std::unique_ptr<Codec> open(const WebMDemuxer& demuxer)
    {
        auto codec = std::make_unique<OpusCodec>(demuxer.getChannels(), demuxer.getAudioCodecPrivate());
        return codec->decoder_ ? std::move(codec) : nullptr;
    }

    OpusCodec(int channels, Bytes header) : channels_(channels)
    {
        // Where the fields lie in the "OpusHead" record (RFC 7845). Mono and stereo need none of the mapping's.
        constexpr std::size_t preSkip = 10, family = 18, streams = 19, coupledStreams = 20, mapping = 21;
        // Two bytes, the low one first: 0x38, 0x01 gives 56 + 256 = 312 frames. A header too short
        // for them leaves nothing to skip.
        if (header.size() >= preSkip + 2)
            preSkip_ = header[preSkip] | header[preSkip + 1] << 8;
        toSkip_ = preSkip_;
        constexpr std::array<std::uint8_t, 2> plainMapping{0, 1};
        // The mapping has one byte for each channel, and the length is tested before any field is
        // read. Without a mapping there is one stream, coupled for stereo; more than two channels
        // then leave decoder_ null, which open() reports as a failure.
        if (header.size() >= mapping + channels && header[family] != 0)
            create(header[streams], header[coupledStreams], &header[mapping]);
        else if (channels <= std::ssize(plainMapping))
            create(1, channels - 1, plainMapping.data());
    }

    bool decode(Bytes packet, std::vector<float>& samples) override
    {
        // An Opus packet lasts at most 120 ms, which is 5760 frames here, so there is room for any
        // valid one.
        constexpr int longestPacketFrames = rate * 120 / 1000;
        samples.resize(longestPacketFrames * channels_);
        const int frames = opus_multistream_decode_float(decoder_.get(), packet.data(), static_cast<int>(packet.size()),
                                                         samples.data(), longestPacketFrames, 0);
        // A negative count is an error code; taking it as 0 keeps the sizes valid.
        samples.resize(std::max(frames, 0) * channels_);
        // The skip may span packets: with 312 to skip and packets of 120 frames, two vanish whole
        // and the third keeps its last 48.
        const int skipped = std::min(toSkip_, std::max(frames, 0));
        samples.erase(samples.begin(), samples.begin() + skipped * channels_);
        toSkip_ -= skipped;
        return frames >= 0;
    }

    void reset() override
    {
        opus_multistream_decoder_ctl(decoder_.get(), OPUS_RESET_STATE);
        toSkip_ = preSkip_;
    }

private:
    void create(int streams, int coupledStreams, const std::uint8_t* mapping)
    {
        decoder_.reset(opus_multistream_decoder_create(rate, channels_, streams, coupledStreams, mapping, nullptr));
    }

    int channels_;
    /// The frames at the start of the track that only prime the decoder, at the codec's rate.
    int preSkip_ = 0;
    int toSkip_ = 0; ///< Of those, the ones still to come.
    std::unique_ptr<OpusMSDecoder, void (*)(OpusMSDecoder*)> decoder_{nullptr, opus_multistream_decoder_destroy};
};

} // namespace

WebMDecoderAudio::WebMDecoderAudio(const WebMDemuxer& demuxer)
{
    logger.info() << "Creating...";
    const bool opus = demuxer.getAudioCodec() == WebMDemuxer::AudioCodec::opus;
    if (demuxer.getAudioCodec() != WebMDemuxer::AudioCodec::none) {
        codec_ = opus ? OpusCodec::open(demuxer) : VorbisCodec::open(demuxer);
        // An open Vorbis codec has found the track's rate equal to the whole number in its header,
        // so the cast loses nothing.
        sampleRate_ = opus ? OpusCodec::rate : static_cast<int>(demuxer.getSampleRate());
        channels_ = demuxer.getChannels();
    }
    logger.info() << (!codec_ ? "Created (no sound)!" : opus ? "Created (opus)!" : "Created (vorbis)!");
}

// Defined here because the header only declares Codec, and deleting one needs the complete type.
WebMDecoderAudio::~WebMDecoderAudio() = default;

bool WebMDecoderAudio::decode(const WebMDemuxer::Frame& frame, std::vector<float>& samples)
{
    if (!codec_ || !codec_->decode(frame.bytes, samples))
        return false;
    if (frame.padding > 0) {
        // The padding is in seconds. Rounding to whole frames before multiplying keeps the
        // channels aligned: 0.0065 s at 48000 Hz is 312 frames, or 624 stereo samples. Padding
        // longer than the packet empties it.
        const double padded = std::round(frame.padding * sampleRate_) * channels_;
        samples.resize(samples.size() - static_cast<std::size_t>(std::min(padded, double(samples.size()))));
    }
    return true;
}

void WebMDecoderAudio::reset()
{
    if (codec_)
        codec_->reset();
}

} // namespace NQosgAV
