#pragma once

#include "scene/media/AudioSystem.h"
#include "scene/media/WebMPlayback.h"

#include <osg/ImageStream>

#include <iosfwd>
#include <optional>
#include <string>

namespace NQosgAV {

/// A WebM film as an image whose pixels change, with its sound on the AudioSystem. It belongs to the render thread.
///
/// play(), pause() and seek() are requests that the next update() carries out, and update() is called by the texture
/// of createSuitableTexture() while that is in the scene. A new stream pauses on its first picture and does not loop.
///
/// The pictures of a film with sound follow the sound that its voice has played, so that they stay with it however
/// the output's clock runs. Those of a silent film follow the reference times of the frame stamps, from the update
/// after the one that started them: the frame that carries out a play began before the script asked for it.
class WebMImageStream : public osg::ImageStream {
public:
    /// Copies the stream from its read position on; throws NQ::Exception when that yields nothing.
    /// A file without a playable track gives an image of size 0 that never has pixels.
    explicit WebMImageStream(std::istream& stream);

    /// Shows the frame that is due on the film's clock.
    void update(osg::NodeVisitor* visitor) override;

    void play() override;
    void pause() override;
    void rewind() override;

    /// Restarts from the beginning, whatever the time, except that the largest finite double does nothing.
    void seek(double time) override;

    /// Without a sound track the volume stays 0.
    void setVolume(float volume) override;
    float getVolume() const override;

    osg::Texture* createSuitableTexture() override;

protected:
    ~WebMImageStream() override;

private:
    void createVoice(const std::string& name);
    void carryOutRequests(double now);
    void startClock(double now);
    double clock(double now) const;
    void takeDueFrames(double clock);
    void show(Picture& picture);

    std::vector<std::uint8_t> file_;
    std::optional<WebMDemuxer> demuxer_;
    std::unique_ptr<WebMAudioSource> audioSource_; ///< Null without a sound track.
    AudioSystem::Handle voice_ = 0;
    std::optional<WebMPlayback> playback_;

    bool pauseRequested_ = true;
    bool playRequested_ = false;
    bool restartRequested_ = false;

    // Reference times of frame stamps.
    std::optional<double> lastUpdateTime_;
    double baseTime_ = 0; ///< When the film's clock was at 0, had it never paused.
    double pauseTime_ = 0;
    bool resumesAtNextUpdate_ = false; ///< The clock stands at its pause until then.

    bool awaitsFirstFrame_ = true;
    std::int64_t shownPass_ = 0;
    Picture shown_;    ///< The image points into it.
    Picture previous_; ///< Kept from the decoder for a draw thread that is a frame behind.
};

} // namespace NQosgAV
