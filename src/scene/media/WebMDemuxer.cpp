/*
 * Indexes a whole WebM file in one parse, then hands out the frames it found. The constructor runs
 * an Indexer, whose callbacks let one TrackChoice per type pick a track and append a Frame for the
 * non-empty frames of the chosen tracks. Frames are views into the caller's bytes, not copies.
 * Once the parse ends, the Indexer settles the duration and marks the last frame of either type.
 * From then on readFrame() and rewind() only move a cursor over the finished list.
 */
#include "scene/media/WebMDemuxer.h"

#include "foundation/Logger.h"
#include "scene/media/AudioConverter.h"

#include <webm/webm_parser.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace NQosgAV {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgAV.WebMDemuxer");

constexpr double secondsPerNanosecond = 1e-9;
constexpr webm::Status proceed(webm::Status::kOkCompleted);
constexpr webm::Status endOfFile(webm::Status::kEndOfFile);

/// Serves the file to the parser without the copy that the library's own buffer reader makes.
class MemoryReader : public webm::Reader {
public:
    explicit MemoryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    webm::Status Read(std::size_t wanted, std::uint8_t* destination, std::uint64_t* count) override
    {
        const auto source = bytes_.subspan(position_);
        const webm::Status status = Skip(wanted, count);
        std::copy_n(source.begin(), *count, destination);
        return status;
    }

    webm::Status Skip(std::uint64_t wanted, std::uint64_t* count) override
    {
        *count = std::min(wanted, bytes_.size() - position_);
        position_ += *count;
        if (*count == wanted)
            return proceed;
        // Only a read that gains nothing is the end. With 10 bytes left, a request for 16 gives 10
        // and kOkPartial, and the next one gives 0 and kEndOfFile.
        return *count > 0 ? webm::Status(webm::Status::kOkPartial) : endOfFile;
    }

    std::uint64_t Position() const override { return position_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

/// The choice among the tracks of one type, and the times of the chosen track's frames.
class TrackChoice {
public:
    explicit TrackChoice(int wanted) : wanted_(wanted) {}

    /// Whether the track is chosen, in place of any earlier choice.
    bool offer(const webm::TrackEntry& track, bool usable)
    {
        // A later usable track replaces the choice until the wanted position has been reached.
        // With usable tracks and 1 wanted, track 0 is taken, track 1 replaces it and track 2 is
        // refused.
        if (number_ && seen_ == wanted_)
            return false;
        ++seen_;
        if (usable) {
            number_ = track.track_number.value();
            frameDuration_ = static_cast<double>(track.default_duration.value()) * secondsPerNanosecond;
        }
        return usable;
    }

    bool is(std::uint64_t number) const { return number_ == number; }

    void addFrame(double time)
    {
        if (frames_++ == 0)
            first_ = time;
        last_ = std::max(last_, time);
    }

    double lastTime() const { return last_; }

    /// When the last frame is over, taking it to last as long as the others.
    double endTime() const
    {
        // Adds the mean step: frames at 0, 0.04 and 0.08 s end at 0.08 + 0.08 / 2 = 0.12 s.
        if (frames_ > 1)
            return last_ + (last_ - first_) / static_cast<double>(frames_ - 1);
        return frames_ == 1 ? last_ + frameDuration_ : 0;
    }

private:
    int wanted_;
    int seen_ = -1;
    std::optional<std::uint64_t> number_;
    double frameDuration_ = 0;
    std::size_t frames_ = 0;
    double first_ = 0;
    double last_ = 0;
};

} // namespace

/// Fills a demuxer from the parser's events.
class WebMDemuxer::Indexer : public webm::Callback {
public:
    Indexer(WebMDemuxer& demuxer, std::span<const std::uint8_t> file, int videoTrack, int audioTrack)
        : demuxer_(demuxer), file_(file), video_(videoTrack), audio_(audioTrack)
    {
    }

    void run()
    {
        MemoryReader reader(file_);
        const webm::Status status = webm::WebmParser().Feed(this, &reader);
        // A cut file and the stop after the first segment both end with kEndOfFile, which is no
        // parsing error and so no damage.
        demuxer_.damaged_ = status.is_parsing_error();

        // The declared duration counts only if the segment was read to its end and the value lies
        // beyond the start of the last frame: a declared 10 s with a frame at 12 s is replaced by
        // the measured end. A missing duration is 0 and fails the same test.
        const bool declaredFits = segmentComplete_ && std::isfinite(declaredDuration_) &&
                                  declaredDuration_ > std::max(video_.lastTime(), audio_.lastTime());
        demuxer_.duration_ = declaredFits ? declaredDuration_ : std::max(video_.endTime(), audio_.endTime());
        markLastFrame(true);
        markLastFrame(false);
    }

private:
    webm::Status OnElementBegin(const webm::ElementMetadata& element, webm::Action* action) override
    {
        using enum webm::Id;
        // Segments and clusters may have an unknown size or run past a cut, so they are entered
        // unchecked. The elements inside them are checked one by one, which keeps the whole frames
        // before the cut.
        const webm::Id id = element.id;
        // The parser allocates whatever size a text or a binary element claims.
        if (id != kSegment && id != kCluster && !liesInFile(element.position + element.header_size, element.size))
            return endOfFile;
        const bool unused = id == kSeekHead || id == kCues || id == kChapters || id == kTags || id == kColour ||
                            id == kProjection || id == kBlockAdditions;
        *action = unused ? webm::Action::kSkip : webm::Action::kRead;
        return proceed;
    }

    webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) override
    {
        secondsPerTick_ = static_cast<double>(info.timecode_scale.value()) * secondsPerNanosecond;
        declaredDuration_ = info.duration.value() * secondsPerTick_;
        return proceed;
    }

    webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& track) override
    {
        if (track.codec_id.value().empty())
            return proceed;
        if (track.track_type.value() == webm::TrackType::kVideo)
            offerVideo(track);
        else if (track.track_type.value() == webm::TrackType::kAudio)
            offerAudio(track);
        return proceed;
    }

    webm::Status OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster& cluster,
                                webm::Action* action) override
    {
        clusterTicks_ = static_cast<double>(cluster.timecode.value());
        *action = webm::Action::kRead;
        return proceed;
    }

    webm::Status OnSimpleBlockBegin(const webm::ElementMetadata& element, const webm::SimpleBlock& block,
                                    webm::Action* action) override
    {
        return OnBlockBegin(element, block, action);
    }

    webm::Status OnBlockBegin(const webm::ElementMetadata&, const webm::Block& block, webm::Action* action) override
    {
        // With ticks of 1 ms, a cluster at 2000 and a block at -10 give 1.99 s; a sum below 0
        // becomes 0.
        blockFrame_.time = std::max(0.0, (clusterTicks_ + block.timecode) * secondsPerTick_);
        blockFrame_.isVideo = video_.is(block.track_number);
        *action = blockFrame_.isVideo || audio_.is(block.track_number) ? webm::Action::kRead : webm::Action::kSkip;
        return proceed;
    }

    webm::Status OnFrame(const webm::FrameMetadata& frame, webm::Reader* reader, std::uint64_t* remaining) override
    {
        // For laced frames frame.position is wrong.
        if (!liesInFile(reader->Position(), frame.size))
            return endOfFile;
        if (frame.size > 0) {
            // The reader runs over this same file from its first byte, so its position is the
            // frame's offset in file_.
            blockFrame_.bytes = file_.subspan(reader->Position(), frame.size);
            demuxer_.frames_.push_back(blockFrame_);
            (blockFrame_.isVideo ? video_ : audio_).addFrame(blockFrame_.time);
            blockTaken_ = true;
        }
        // The parser wants the frame consumed even though its bytes were only viewed; this moves
        // the reader past them and counts remaining down.
        return Skip(reader, remaining);
    }

    webm::Status OnBlockGroupBegin(const webm::ElementMetadata&, webm::Action* action) override
    {
        // Simple blocks set this flag too. Without the reset, a group that gave no frame would put
        // its padding on an earlier frame.
        blockTaken_ = false;
        *action = webm::Action::kRead;
        return proceed;
    }

    /// The padding of a group comes after its block, and belongs to the block's last frame.
    webm::Status OnBlockGroupEnd(const webm::ElementMetadata&, const webm::BlockGroup& group) override
    {
        constexpr double secondsPerNanosecond = 1e-9;
        const std::int64_t padding = group.discard_padding.value();
        // A set flag proves that the list is not empty and that its last frame came from this
        // group. A padding of 6500000 ns becomes 0.0065 s; a negative one is ignored.
        if (blockTaken_ && !demuxer_.frames_.back().isVideo && padding > 0)
            demuxer_.frames_.back().padding = static_cast<double>(padding) * secondsPerNanosecond;
        blockTaken_ = false;
        return proceed;
    }

    /// Only the first segment is played.
    webm::Status OnSegmentEnd(const webm::ElementMetadata&) override
    {
        segmentComplete_ = true;
        return endOfFile;
    }

    bool liesInFile(std::uint64_t position, std::uint64_t size) const
    {
        // Subtracting instead of adding keeps a huge size from wrapping round. In a file of 100
        // bytes, 10 bytes at 90 fit and 11 do not.
        return position <= file_.size() && size <= file_.size() - position;
    }

    void offerVideo(const webm::TrackEntry& track)
    {
        const std::string& id = track.codec_id.value();
        const VideoCodec codec = id == "V_VP8" ? VideoCodec::vp8 : id == "V_VP9" ? VideoCodec::vp9 : VideoCodec::none;
        const std::uint64_t width = track.video.value().pixel_width.value();
        const std::uint64_t height = track.video.value().pixel_height.value();
        const bool alpha = track.video.value().alpha_mode.value() != 0;
        // The size test comes before the casts, so both sides fit an int. A refused track leaves
        // the earlier description in place.
        if (video_.offer(track, codec != VideoCodec::none && isPlausiblePictureSize(width, height)))
            demuxer_.video_ = {codec, static_cast<int>(width), static_cast<int>(height), alpha};
    }

    void offerAudio(const webm::TrackEntry& track)
    {
        const std::string& id = track.codec_id.value();
        const AudioCodec codec = id == "A_VORBIS" ? AudioCodec::vorbis
                                 : id == "A_OPUS" ? AudioCodec::opus
                                                  : AudioCodec::none;
        const webm::Audio& format = track.audio.value();
        const double rate = format.sampling_frequency.value();
        const std::uint64_t channels = format.channels.value();
        if (audio_.offer(track, codec != AudioCodec::none && AudioConverter::supports(rate, channels)))
            demuxer_.audio_ = {codec, rate, static_cast<int>(channels), format.bit_depth.value(),
                               track.codec_private.value()};
    }

    void markLastFrame(bool video)
    {
        auto& frames = demuxer_.frames_;
        // Searches backwards, so the last frame in file order is marked, whatever its time; a type
        // without frames gets no mark.
        const auto last = std::ranges::find(frames.rbegin(), frames.rend(), video, &Frame::isVideo);
        if (last != frames.rend())
            last->isLastOfTrack = true;
    }

    WebMDemuxer& demuxer_;
    std::span<const std::uint8_t> file_;
    TrackChoice video_;
    TrackChoice audio_;
    double secondsPerTick_ = static_cast<double>(webm::Info().timecode_scale.value()) * secondsPerNanosecond;
    double declaredDuration_ = 0;
    double clusterTicks_ = 0;
    // OnBlockBegin() sets time and type once for the block, and OnFrame() adds the bytes and
    // appends a copy for each laced frame.
    Frame blockFrame_;
    bool blockTaken_ = false; ///< Whether the block of the group being read gave a frame.
    bool segmentComplete_ = false;
};

WebMDemuxer::WebMDemuxer(std::span<const std::uint8_t> file, int videoTrack, int audioTrack)
{
    Indexer(*this, file, videoTrack, audioTrack).run();
}

const WebMDemuxer::Frame* WebMDemuxer::readFrame()
{
    if (nextFrame_ < frames_.size())
        return &frames_[nextFrame_++];
    // Set only by a read beyond the last frame. After damage it stays false, and the playback loop
    // then waits for a request instead of starting another pass.
    endOfStream_ = isOpen() && !damaged_;
    return nullptr;
}

void WebMDemuxer::rewind()
{
    nextFrame_ = 0;
    endOfStream_ = false;
    logger.info() << "Rewind!";
}

} // namespace NQosgAV
