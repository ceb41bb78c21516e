#include "scene/media/WebMAudioSource.h"

#include "foundation/Logger.h"
#include "scene/media/AudioConverter.h"

#include <algorithm>
#include <cmath>

namespace NQosgAV {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgAV.WebMAudioSource");

constexpr std::size_t spareBuffers = 2;

} // namespace

class WebMAudioSourceInstance : public AudioSourceInstance {
public:
    explicit WebMAudioSourceInstance(WebMAudioSource& source) : source_(source)
    {
        logger.info() << "Instance created!";
    }

    ~WebMAudioSourceInstance() override
    {
        source_.stopWriting(); // Nobody empties the ring any more, and the pictures must not wait for it.
        logger.info() << "Instance destroyed!";
    }

    std::size_t getAudio(std::span<float> samples) override
    {
        for (auto rest = samples; !rest.empty();)
            rest = rest.subspan(source_.read(rest));
        source_.playedFrames_ = source_.framesPlayed_;
        return samples.size();
    }

    /// Only the film can move its sound.
    bool seek(double) override { return false; }

private:
    WebMAudioSource& source_;
};

WebMAudioSource::WebMAudioSource(std::size_t bufferCount)
{
    logger.info() << "Creating...";
    setSingleInstance(true);
    ring_.resize(bufferCount);
    logger.info() << "Created!";
}

WebMAudioSource::~WebMAudioSource()
{
    stop();
    logger.info() << "Destroyed!";
}

WebMAudioSource::Buffer* WebMAudioSource::takeWriteBuffer(bool wait)
{
    logger.debug() << "Take write buffer...";
    for (;;) {
        const int seen = changes_;
        if (hasFreeBuffer())
            return &ring_[writeCount_ % ring_.size()];
        if (!wait || !writingEnabled_)
            return nullptr;
        changes_.wait(seen);
    }
}

void WebMAudioSource::commitWriteBuffer()
{
    ++writeCount_;
}

void WebMAudioSource::stopWriting()
{
    writingEnabled_ = false;
    wakeWriter();
}

void WebMAudioSource::clear()
{
    const auto lock = lockMixer();
    readCount_ = writeCount_.load();
    readOffset_ = 0;
    framesPlayed_ = 0;
    playedFrames_ = 0;
    completeFrames_ = 0;
    wakeWriter();
}

void WebMAudioSource::markCompleteUntil(double time)
{
    const auto frames = static_cast<std::uint64_t>(std::max(0.0, std::round(time * mixerRate)));
    std::uint64_t known = completeFrames_;
    while (known < frames && !completeFrames_.compare_exchange_weak(known, frames)) {
    }
}

std::unique_ptr<AudioSourceInstance> WebMAudioSource::createInstance()
{
    writingEnabled_ = true;
    clear();
    return std::make_unique<WebMAudioSourceInstance>(*this);
}

bool WebMAudioSource::hasFreeBuffer() const
{
    return writeCount_ - readCount_ + spareBuffers < ring_.size();
}

void WebMAudioSource::wakeWriter()
{
    ++changes_;
    changes_.notify_all();
}

std::size_t WebMAudioSource::read(std::span<float> samples)
{
    // Where the writer is behind, the silence is a gap in the delivery, not in the film: the position stands.
    if (readCount_ == writeCount_)
        return playSilence(samples, completeFrames_);

    const Buffer& buffer = ring_[readCount_ % ring_.size()];
    if (readOffset_ == 0) {
        const auto start = static_cast<std::uint64_t>(std::llround(buffer.time * mixerRate));
        if (start > framesPlayed_)
            return playSilence(
                samples.first(std::min<std::uint64_t>((start - framesPlayed_) * mixerChannels, samples.size())), start);
        // A buffer that the decoder delivered late plays late, and the pictures that follow the sound wait for it.
        framesPlayed_ = start;
    }

    const std::size_t count = std::min(samples.size(), buffer.samples.size() - readOffset_);
    if (buffer.pass <= lastAudiblePass_)
        std::copy_n(buffer.samples.begin() + readOffset_, count, samples.begin());
    else
        std::fill_n(samples.begin(), count, 0.0f);
    framesPlayed_ += count / mixerChannels;
    readOffset_ += count;
    if (readOffset_ == buffer.samples.size()) {
        readOffset_ = 0;
        ++readCount_;
        wakeWriter();
    }
    return count;
}

/// Fills all the samples with silence, which moves the played position on as far as playedUntil at most.
std::size_t WebMAudioSource::playSilence(std::span<float> samples, std::uint64_t playedUntil)
{
    std::ranges::fill(samples, 0.0f);
    if (playedUntil > framesPlayed_)
        framesPlayed_ += std::min<std::uint64_t>(playedUntil - framesPlayed_, samples.size() / mixerChannels);
    return samples.size();
}

} // namespace NQosgAV
