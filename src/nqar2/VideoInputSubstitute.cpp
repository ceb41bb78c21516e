/*
 * Bridges two threads: a relay listening to the device leaves the newest frame and the stop and
 * restart flags in a shared mailbox, and a timer on the user's pipeline empties it and notifies
 * the substitute's own listeners. start() needs the substitute to be in a pipeline and blocks
 * until the device has delivered once; the timer is added only after that. The mailbox mutex
 * guards what the two threads share and is released before listeners are called.
 */
#include "nqar2/VideoInputSubstitute.h"
#include "foundation/Logger.h"
#include "nqar2/base/Exception.h"

#include <chrono>
#include <utility>

namespace nqar {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_ar2.nqar2.VideoInputSubstitute");

} // namespace

/// Keeps the device's newest frame for the substitute; called on the device's thread.
class VideoInputSubstitute::Relay : public VideoInput::Listener {
public:
    explicit Relay(std::shared_ptr<Mailbox> mailbox) : mailbox_(std::move(mailbox)) {}

    void onFrame(VideoInput&, const ref_ptr<Frame>& frame) override
    {
        {
            const std::lock_guard lock(mailbox_->mutex);
            // Replaces a frame not yet forwarded, so a slow pipeline skips pictures instead of
            // queueing them.
            mailbox_->newest = frame;
            mailbox_->delivering = true;
        }
        mailbox_->arrived.notify_all();
    }

    void onRestarted(VideoInput&) override
    {
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->restarted = true;
    }

    void onStopped(VideoInput&) override
    {
        {
            const std::lock_guard lock(mailbox_->mutex);
            mailbox_->stopped = true;
            mailbox_->newest.reset();
        }
        mailbox_->arrived.notify_all();
    }

private:
    std::shared_ptr<Mailbox> mailbox_;
};

// mailbox_ must stay declared before relay_: members are initialised in declaration order, and the
// relay copies the pointer.
VideoInputSubstitute::VideoInputSubstitute(ref_ptr<VideoInput> device)
    : device_(std::move(device)), mailbox_(std::make_shared<Mailbox>()), relay_(new Relay(mailbox_))
{
}

VideoInputSubstitute::~VideoInputSubstitute()
{
    device_->removeListener(relay_.get());
    if (const auto pipeline = pipeline_.lock())
        pipeline->cancelTimer(timer_);
}

void VideoInputSubstitute::start()
{
    {
        const std::lock_guard lock(mutex_);
        if (started_)
            return;
    }
    const ref_ptr<Pipeline> pipeline = getPipeline();
    if (!pipeline)
        throw Exception("cannot start a video input that belongs to no pipeline");

    device_->addListener(relay_);
    {
        std::unique_lock lock(mailbox_->mutex);
        const bool delivered = mailbox_->arrived.wait_for(lock, std::chrono::duration<double>(startTimeout),
                                                          [this] { return mailbox_->delivering || mailbox_->stopped; });
        // A stop before the first frame ends the wait early and also lands here. After a first
        // frame `delivering` stays set, so the start goes on and forward() reports the stop.
        if (!delivered || !mailbox_->delivering) {
            logger.err() << "Cannot open camera :( timeout";
            return;
        }
    }
    copyStreams();

    // Weak, because a strong reference in the timer would keep the substitute alive and its
    // destructor, which cancels the timer, would never run.
    const observer_ptr<VideoInputSubstitute> self(this);
    const int timer = pipeline->addTimer(forwardInterval, [self] {
        if (const auto substitute = self.lock())
            substitute->forward();
    });
    {
        const std::lock_guard lock(mutex_);
        started_ = true;
        pipeline_ = pipeline;
        timer_ = timer;
    }
    notifyStarted();
}

void VideoInputSubstitute::copyStreams()
{
    std::vector<StreamInfo> streams;
    for (std::size_t stream = 0; stream < device_->getNumStreams(); ++stream)
        streams.push_back(device_->getStreamInfo(stream));
    setStreams(std::move(streams));
}

void VideoInputSubstitute::forward()
{
    ref_ptr<Frame> frame;
    bool stopped = false, restarted = false;
    {
        const std::lock_guard lock(mailbox_->mutex);
        frame = std::move(mailbox_->newest);
        stopped = mailbox_->stopped;
        restarted = std::exchange(mailbox_->restarted, false);
    }
    // The restart goes out before the frame taken with it, so listeners see the new streams first.
    // Several restarts between two ticks become one notification.
    if (restarted) {
        copyStreams();
        notifyRestarted();
    }
    if (frame)
        deliver(new Frame(frame, this));
    // `stopped` stays set in the mailbox; stopReported_ limits the report to one. It needs no
    // lock, as only the timer's calls touch it.
    if (stopped && !std::exchange(stopReported_, true))
        notifyStopped();
}

} // namespace nqar
