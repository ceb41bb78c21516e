#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace NQosgAV {

/// The largest picture that a film may have; anything above it is taken for damage.
constexpr bool isPlausiblePictureSize(std::uint64_t width, std::uint64_t height)
{
    constexpr std::uint64_t maxSide = 16384;
    constexpr std::uint64_t maxPixels = 8192 * 4320;
    return width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

/// Chooses one video and one audio track of a WebM file and hands out their frames in file order.
/// The file is indexed once, at construction. One that is cut short ends at its last whole frame.
class WebMDemuxer {
public:
    enum class VideoCodec { none, vp8, vp9 };
    enum class AudioCodec { none, vorbis, opus };

    /// One coded frame.
    struct Frame {
        std::span<const std::uint8_t> bytes;
        double time = 0; ///< Seconds. The laced frames of one block share it.
        bool isVideo = false;
        bool isLastOfTrack = false;
        /// Seconds at the end of the frame's decoded sound that only pad the track out to a whole packet.
        double padding = 0;
    };

    /// The file's bytes must outlive the demuxer. Tracks are counted from 0 within their type; where the wanted one
    /// has an unknown codec, the last usable one of its type stands in.
    explicit WebMDemuxer(std::span<const std::uint8_t> file, int videoTrack = 0, int audioTrack = 0);

    /// Whether a video or an audio track was chosen.
    bool isOpen() const { return video_.codec != VideoCodec::none || audio_.codec != AudioCodec::none; }

    /// Null at the end of the stream, and at damage inside the file.
    const Frame* readFrame();
    bool isEndOfStream() const { return endOfStream_; }
    void rewind();

    /// Seconds. Measured from the frames where the file gives none, or none that fits them.
    double getDuration() const { return duration_; }

    /// These answer 0, or nothing, where the track is missing.
    VideoCodec getVideoCodec() const { return video_.codec; }
    int getVideoWidth() const { return video_.width; }
    int getVideoHeight() const { return video_.height; }
    /// Whether the pictures carry a transparency, which lies beside them in the file.
    bool hasVideoAlpha() const { return video_.alpha; }
    AudioCodec getAudioCodec() const { return audio_.codec; }
    double getSampleRate() const { return audio_.sampleRate; }
    int getChannels() const { return audio_.channels; }
    std::uint64_t getAudioDepth() const { return audio_.depth; }
    std::span<const std::uint8_t> getAudioCodecPrivate() const { return audio_.codecPrivate; }

private:
    class Indexer;

    struct VideoTrack {
        VideoCodec codec = VideoCodec::none;
        int width = 0;
        int height = 0;
        bool alpha = false;
    };

    struct AudioTrack {
        AudioCodec codec = AudioCodec::none;
        double sampleRate = 0;
        int channels = 0;
        std::uint64_t depth = 0;
        std::vector<std::uint8_t> codecPrivate;
    };

    VideoTrack video_;
    AudioTrack audio_;
    std::vector<Frame> frames_;
    double duration_ = 0;
    bool damaged_ = false; ///< The index ends at something that cannot be parsed.
    std::size_t nextFrame_ = 0;
    bool endOfStream_ = false;
};

} // namespace NQosgAV
