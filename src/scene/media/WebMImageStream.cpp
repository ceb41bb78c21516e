/*
 * Plays a WebM film as an osg::Image. The constructor indexes the copied file and starts the
 * decoding in playback_; play(), pause() and seek() merely set flags. An update() with a new
 * reference time carries the flags out, reads the film's clock and takes the due frames from the
 * playback's ring, swapping their pictures into shown_. playback_ uses demuxer_ and audioSource_,
 * and demuxer_ points into file_, which fixes the order in which they are built and torn down.
 */
#include "scene/media/WebMImageStream.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/StreamName.h"
#include "scene/media/ReadBytes.h"

#include <osg/GLExtensions>
#include <osg/NodeVisitor>
#include <osg/State>
#include <osg/Texture2D>
#include <osg/observer_ptr>

#include <algorithm>
#include <cctype>
#include <utility>

namespace NQosgAV {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgAV.WebMImageStream");

constexpr std::size_t audioBuffers = 50;

bool uploadsWellThroughBuffers(const osg::State& state)
{
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    std::string vendor = name ? name : "";
    std::ranges::transform(vendor, vendor.begin(), [](unsigned char c) { return std::tolower(c); });
    return state.get<osg::GLExtensions>()->isPBOSupported && vendor.find("intel") == std::string::npos;
}

class WebMTexture : public osg::Texture2D {
public:
    explicit WebMTexture(WebMImageStream& stream) : Texture2D(&stream), stream_(&stream) {}

    void apply(osg::State& state) const override
    {
        osg::ref_ptr<WebMImageStream> stream;
        // Runs once per texture, before its first upload, because the check needs the GL context
        // that is current in apply().
        if (!std::exchange(applied_, true) && !uploadsWellThroughBuffers(state) && stream_.lock(stream)) {
            logger.info() << "PBO GPU disabled!";
            stream->setPixelBufferObject(nullptr);
        }
        Texture2D::apply(state);
    }

private:
    osg::observer_ptr<WebMImageStream> stream_; ///< The texture may be given another image.
    mutable bool applied_ = false;
};

} // namespace

WebMImageStream::WebMImageStream(std::istream& stream)
{
    setOrigin(TOP_LEFT);
    setLoopingMode(NO_LOOPING);
    logger.info() << "Creating...";

    file_ = readBytes(stream);
    if (file_.empty())
        throw NQ::Exception("Can't create WebMReader: Bad stream!", -1);
    demuxer_.emplace(file_);
    _s = demuxer_->getVideoWidth();
    _t = demuxer_->getVideoHeight();
    const std::string name = NQ::describeStream(stream);
    if (demuxer_->getVideoCodec() == WebMDemuxer::VideoCodec::none)
        logger.warn() << name << " shows nothing: it has no picture track that the viewer decodes, VP8 or VP9 of at "
                      << "most 8192 by 4320 pixels";
    else if (demuxer_->hasVideoAlpha())
        logger.warn() << name << " plays opaque: the viewer does not show the transparency of a film";
    if (demuxer_->getAudioCodec() != WebMDemuxer::AudioCodec::none)
        createVoice(name);

    // Comes last, because the decoding thread starts here and uses the demuxer and the audio
    // source at once.
    playback_.emplace(*demuxer_, audioSource_.get(), name);
    logger.info() << "Created!";
}

WebMImageStream::~WebMImageStream()
{
    logger.info() << "WebMImageStream destroying...";
    playback_.reset();
    audioSource_.reset();
    logger.info() << "WebMImageStream destroyed!";
}

void WebMImageStream::createVoice(const std::string& name)
{
    audioSource_ = std::make_unique<WebMAudioSource>(audioBuffers);
    // A muted voice that stood still would leave its ring full, and the pictures waiting behind it.
    audioSource_->setInaudibleBehavior(/*mustTick=*/true, /*kill=*/false);
    voice_ = AudioSystem::instance().play(*audioSource_, AudioSystem::sourceVolume, /*paused=*/true);
    if (voice_ == 0) { // Its pictures would wait for a voice that never plays.
        logger.warn() << name << " plays without its sound: no voice is free for it";
        audioSource_.reset();
    }
}

void WebMImageStream::update(osg::NodeVisitor* visitor)
{
    const osg::FrameStamp* stamp = visitor ? visitor->getFrameStamp() : nullptr;
    if (!stamp || stamp->getReferenceTime() == lastUpdateTime_)
        return;
    const double now = stamp->getReferenceTime();
    if (!std::exchange(lastUpdateTime_, now))
        startClock(now);
    // Moves the base by the length of the pause: with base 100, a pause at 105 and this update at
    // 112, it becomes 107 and the clock goes on at 5. It comes before carryOutRequests() so that a
    // play carried out now counts from the next update.
    if (std::exchange(resumesAtNextUpdate_, false))
        baseTime_ += now - pauseTime_;

    carryOutRequests(now);
    takeDueFrames(clock(now));
    if (audioSource_)
        audioSource_->setLastAudiblePass(getLoopingMode() == LOOPING ? WebMAudioSource::everyPass : shownPass_);
}

void WebMImageStream::carryOutRequests(double now)
{
    // pause() drops a waiting play, so a play found beside a pause is the later request and is
    // carried out last. A restart between them sees the new _status in startClock().
    if (std::exchange(pauseRequested_, false)) {
        pauseTime_ = now;
        _status = PAUSED;
        AudioSystem::instance().setPause(voice_, true);
        logger.info() << "Paused!";
    }
    if (std::exchange(restartRequested_, false)) {
        playback_->restart();
        startClock(now);
    }
    if (std::exchange(playRequested_, false)) {
        resumesAtNextUpdate_ = true;
        _status = PLAYING;
        AudioSystem::instance().setPause(voice_, false);
        logger.info() << "Play!";
    }
}

void WebMImageStream::startClock(double now)
{
    baseTime_ = now;
    pauseTime_ = now;
    resumesAtNextUpdate_ = _status == PLAYING;
    awaitsFirstFrame_ = true;
    shownPass_ = 0;
}

// Seconds since the last restart, like displayTime: they run on across passes and do not fall back
// to 0 when the film loops.
double WebMImageStream::clock(double now) const
{
    if (audioSource_)
        return audioSource_->playedSeconds();
    return (_status == PAUSED || resumesAtNextUpdate_ ? pauseTime_ : now) - baseTime_;
}

void WebMImageStream::takeDueFrames(double clock)
{
    // Frames that arrive meanwhile are left to the next update, so that a fast decoder cannot hold this one up.
    bool showedOne = false;
    for (std::size_t pending = playback_->pendingFrames(); pending > 0; --pending) {
        FrameSlot& slot = playback_->frontFrame();
        const bool hasPicture = !slot.picture.pixels.empty();
        // After a start the first picture is shown at once, even ahead of its time, so that a
        // paused film is not blank.
        if (slot.displayTime > clock && !(awaitsFirstFrame_ && hasPicture))
            break;
        awaitsFirstFrame_ = false;

        // A frame of a later pass means that a film which does not loop is over. It is dropped,
        // the last picture stays, and the next update() pauses.
        if (slot.pass > shownPass_ && getLoopingMode() == NO_LOOPING) {
            pauseRequested_ = _status != PAUSED;
        } else {
            shownPass_ = slot.pass;
            if (hasPicture) {
                // Done once per update: if A was on show and B and C are both due, previous_ keeps
                // A, B goes back to the ring and C is shown.
                if (!std::exchange(showedOne, true))
                    std::swap(previous_, shown_);
                show(slot.picture);
            }
        }
        // The decoder may refill the slot from here on, so its picture must be swapped out before.
        playback_->popFrame();
    }
}

void WebMImageStream::show(Picture& picture)
{
    std::swap(shown_, picture);
    // NO_DELETE leaves the pixels to shown_. A packing of 1 fits rows without padding: 5 pixels
    // take 15 bytes, not 16.
    setImage(shown_.width, shown_.height, 1, GL_RGB, GL_BGR, GL_UNSIGNED_BYTE, shown_.pixels.data(), NO_DELETE, 1,
             shown_.width);
}

void WebMImageStream::play()
{
    playRequested_ = _status != PLAYING || pauseRequested_;
}

void WebMImageStream::pause()
{
    playRequested_ = false;
    pauseRequested_ = _status != PAUSED;
}

void WebMImageStream::rewind()
{
    seek(0);
}

void WebMImageStream::seek(double time)
{
    if (time != std::numeric_limits<double>::max())
        restartRequested_ = true;
}

void WebMImageStream::setVolume(float volume)
{
    AudioSystem::instance().setVolume(voice_, volume);
}

float WebMImageStream::getVolume() const
{
    return AudioSystem::instance().getVolume(voice_);
}

osg::Texture* WebMImageStream::createSuitableTexture()
{
    auto* texture = new WebMTexture(*this);
    texture->setResizeNonPowerOfTwoHint(false);
    // Calls update() on the stream in the update traversal; without it the film would stand still.
    texture->setUpdateCallback(new osg::Image::UpdateCallback);
    return texture;
}

} // namespace NQosgAV
