#include "scene/media/WebMPlayback.h"

#include "foundation/Logger.h"
#include "foundation/ScopeExit.h"
#include "scene/media/AudioConverter.h"
#include "scene/media/WebMDecoderAudio.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace NQosgAV {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgAV.WebMImageStream");

constexpr unsigned videoThreads = 1;

/// Seconds. Time stamps are rounded and lag or lead their samples by a block; only a larger step is a gap in the sound.
constexpr double shortestSoundGap = 0.15;

} // namespace

/// What only the decoding thread touches.
class WebMPlayback::Decoding {
public:
    Decoding(WebMPlayback& playback, WebMDemuxer& demuxer)
        : playback_(playback), demuxer_(demuxer), video_(demuxer, videoThreads), audio_(demuxer)
    {
        if (audio_.isOpen() && playback.audioSource_)
            converter_.emplace(audio_.sampleRate(), demuxer.getChannels(), ChannelOrder::vorbis);
        logger.info() << "Duration = " << demuxer.getDuration();
        logger.info() << "Audio sample rate = " << demuxer.getSampleRate();
        logger.info() << "Audio channels = " << demuxer.getChannels();
        logger.info() << "Audio depth = " << demuxer.getAudioDepth();
    }

    void run()
    {
        const NQ::ScopeExit last([&] { reportErrors(); });
        while (followRequests()) {
            const WebMDemuxer::Frame* frame = demuxer_.readFrame();
            if (frame && frame->isVideo) {
                // The file keeps its tracks in step: no sound before this picture is yet to come.
                markSoundCompleteUntil(pass_.start + frame->time);
                decodeVideo(*frame);
            } else if (frame)
                decodeAudio(*frame);
            else if (demuxer_.isEndOfStream() && (pass_.hasPictures || pass_.hasSound))
                wrap();
            else
                waitForRequest();
        }
    }

private:
    /// One reading of the file from its start.
    struct Pass {
        std::int64_t number = 0;
        double start = 0;               ///< Seconds since the last restart, like soundEnd.
        std::optional<double> soundEnd; ///< Where the next sample belongs.
        bool hasPictures = false;
        bool hasSound = false;
        int videoErrors = 0; ///< Frames that did not decode.
    };

    /// What has been decoded is no longer wanted. Needs the mutex.
    bool interrupted() const { return playback_.restartPending_ || playback_.stopping_; }

    /// False when the thread is to end.
    bool followRequests()
    {
        std::unique_lock lock(playback_.mutex_);
        if (playback_.stopping_)
            return false;
        if (std::exchange(playback_.restartPending_, false)) {
            lock.unlock();
            beginPass({});
        }
        return true;
    }

    void waitForRequest()
    {
        std::unique_lock lock(playback_.mutex_);
        playback_.changed_.wait(lock, [&] { return interrupted(); });
    }

    /// A damaged film that loops fails at the same frames on every pass: it is told once a pass.
    void reportErrors()
    {
        if (pass_.videoErrors)
            logger.err() << "Video decoding error! " << playback_.name_ << ": " << pass_.videoErrors
                         << (pass_.videoErrors == 1 ? " frame" : " frames") << " of pass " << pass_.number + 1
                         << " did not decode";
    }

    void beginPass(const Pass& pass)
    {
        reportErrors();
        pass_ = pass;
        demuxer_.rewind();
        audio_.reset();
        if (converter_)
            converter_->reset();
    }

    void wrap()
    {
        // Sound that outlasts the duration delays the next pictures too, or it would lag more with every pass.
        Pass next;
        next.number = pass_.number + 1;
        next.start = std::max(pass_.start + demuxer_.getDuration(), pass_.soundEnd.value_or(0));
        const bool needsMark = !pass_.hasPictures;
        markSoundCompleteUntil(next.start);
        beginPass(next);
        if (FrameSlot* slot = needsMark ? waitForSlot() : nullptr) {
            slot->picture = {};
            commitSlot(*slot, 0);
        }
    }

    void decodeVideo(const WebMDemuxer::Frame& frame)
    {
        if (!video_.isOpen())
            return;
        if (!video_.decode(frame)) {
            ++pass_.videoErrors;
            return;
        }
        for (FrameSlot* slot; (slot = waitForSlot()) && video_.getFrame(slot->picture);) {
            commitSlot(*slot, frame.time);
            pass_.hasPictures = true;
        }
        if (video_.refusal() && !std::exchange(refusalTold_, true)) // Once a film: the pictures are alike.
            logger.warn() << playback_.name_
                          << " leaves out pictures that the viewer does not show: " << video_.refusal();
    }

    /// Null when interrupted.
    FrameSlot* waitForSlot()
    {
        std::unique_lock lock(playback_.mutex_);
        playback_.changed_.wait(lock, [&] {
            return interrupted() || playback_.framesWritten_ - playback_.framesTaken_ < maxPendingFrames;
        });
        return interrupted() ? nullptr : &playback_.ring_[playback_.framesWritten_ % maxPendingFrames];
    }

    void commitSlot(FrameSlot& slot, double timeInFile)
    {
        slot.displayTime = pass_.start + timeInFile;
        slot.pass = pass_.number;
        const std::lock_guard lock(playback_.mutex_);
        if (!interrupted())
            ++playback_.framesWritten_;
    }

    void decodeAudio(const WebMDemuxer::Frame& frame)
    {
        if (!converter_)
            return;
        const double time = pass_.start + frame.time;
        if (pass_.soundEnd && time > *pass_.soundEnd + shortestSoundGap) {
            converter_->finish(converted_);
            writeSound();
            pass_.soundEnd.reset();
        }
        if (!pass_.soundEnd)
            pass_.soundEnd = time;

        if (audio_.decode(frame, decoded_))
            converter_->convert(decoded_, converted_);
        if (frame.isLastOfTrack)
            converter_->finish(converted_);
        writeSound();
    }

    /// Seconds since the last restart. Until the sound that follows is written, the voice's silence after it is the
    /// decoder's delay, during which pictures must wait, and not the film's.
    void markSoundCompleteUntil(double time)
    {
        const std::lock_guard lock(playback_.mutex_);
        if (playback_.audioSource_ && !interrupted())
            playback_.audioSource_->markCompleteUntil(time);
    }

    /// Moves the converted samples into the audio source's ring.
    void writeSound()
    {
        if (converted_.empty())
            return;
        const double time = *pass_.soundEnd;
        *pass_.soundEnd += static_cast<double>(converted_.size()) / (mixerChannels * mixerRate);

        if (WebMAudioSource::Buffer* buffer = playback_.audioSource_->takeWriteBuffer(true)) {
            buffer->samples.swap(converted_);
            buffer->time = time;
            buffer->pass = pass_.number;
            pass_.hasSound = true;
            const std::lock_guard lock(playback_.mutex_);
            if (!interrupted())
                playback_.audioSource_->commitWriteBuffer();
        } else {
            logger.warn() << "Audio buffer dropped!";
        }
        converted_.clear();
    }

    WebMPlayback& playback_;
    WebMDemuxer& demuxer_;
    WebMDecoderVideo video_;
    WebMDecoderAudio audio_;
    std::optional<AudioConverter> converter_; ///< Empty when no sound is played.
    std::vector<float> decoded_;
    std::vector<float> converted_;
    Pass pass_;
    bool refusalTold_ = false; ///< That pictures were passed over, for good.
};

WebMPlayback::WebMPlayback(WebMDemuxer& demuxer, WebMAudioSource* audioSource, std::string name)
    : audioSource_(audioSource), name_(std::move(name)), thread_(&WebMPlayback::run, this, std::ref(demuxer))
{
}

WebMPlayback::~WebMPlayback()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (audioSource_)
        audioSource_->stopWriting();
    thread_.join();
}

void WebMPlayback::restart()
{
    // The thread commits under the same lock, and nothing while the restart is pending: no old frame or sound slips in.
    const std::lock_guard lock(mutex_);
    restartPending_ = true;
    framesTaken_ = framesWritten_;
    if (audioSource_)
        audioSource_->clear();
    changed_.notify_all();
}

std::size_t WebMPlayback::pendingFrames()
{
    const std::lock_guard lock(mutex_);
    return framesWritten_ - framesTaken_;
}

void WebMPlayback::popFrame()
{
    const std::lock_guard lock(mutex_);
    ++framesTaken_;
    changed_.notify_all();
}

void WebMPlayback::run(WebMDemuxer& demuxer)
{
    try {
        Decoding(*this, demuxer).run();
    } catch (const std::exception& error) {
        logger.err() << "Decoding stopped: " << error.what();
    }
}

} // namespace NQosgAV
