#include "scene/media/WebMImageStream.h"

#include "Sound.h"
#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "support/Ffmpeg.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <osg/NodeVisitor>

#include <chrono>
#include <random>
#include <sstream>

namespace {

using namespace NQosgAV;

/// One second of ten grey pictures, each brighter than the one before.
const std::string pictures = "-f lavfi -i 'color=s=32x16:r=10:d=1,geq=16+20*N:128:128' -crf 4 -b:v 1M ";

std::string tone(const std::string& samples, const std::string& options)
{
    return "-f lavfi -i 'aevalsrc=" + samples + ":" + options + "' ";
}

/// The tone comes first, since what follows the pictures are options of the output.
std::string film(const std::string& inputs, const std::string& options = {})
{
    return test::ffmpeg(inputs + options + " -f webm");
}

const std::string steadyTone = tone("0.5*sin(2*PI*1000*t)", "s=48000:d=1");

/// Drives a stream by a clock of the test's own.
class Player {
public:
    explicit Player(const std::string& file)
    {
        std::istringstream input(file);
        stream_ = new WebMImageStream(input);
        visitor_.setFrameStamp(stamp_);
    }

    WebMImageStream* operator->() { return stream_; }

    /// Each call is a new frame, even when it adds no time.
    void update(double seconds = 0) { updateAt(stamp_->getReferenceTime() + seconds + 1e-9); }

    /// A frame that began at that reference time.
    void updateAt(double referenceTime)
    {
        stamp_->setReferenceTime(referenceTime);
        stream_->update(&visitor_);
    }

    /// Which of the ten pictures is shown; -1 for none.
    int picture() const { return stream_->data() ? std::lround(*stream_->data() * 219 / 255.0 / 20) : -1; }

    /// Updates, with the clock standing, until the decoder has caught up.
    template <class Condition>
    [[nodiscard]] bool settlesOn(Condition condition)
    {
        return test::waitUntil([&] {
            update();
            return condition();
        });
    }

    [[nodiscard]] bool shows(int index)
    {
        return settlesOn([&] { return picture() == index; });
    }

    [[nodiscard]] bool pauses()
    {
        return settlesOn([&] { return stream_->getStatus() == osg::ImageStream::PAUSED; });
    }

private:
    osg::ref_ptr<WebMImageStream> stream_;
    osg::ref_ptr<osg::FrameStamp> stamp_ = new osg::FrameStamp;
    osg::NodeVisitor visitor_;
};

TEST(WebMImageStream, PlaysPausesEndsAndRewinds)
{
    Player player(film(pictures));
    EXPECT_EQ(player->s(), 32);
    EXPECT_EQ(player->t(), 16);
    EXPECT_EQ(player->getVolume(), 0);
    player.update(100);
    ASSERT_TRUE(player.shows(0));
    EXPECT_EQ(player->getStatus(), osg::ImageStream::PAUSED);

    // The frame that carries out a play began before the script asked for it, here 2 s before: its clock starts
    // with the next frame.
    player->play();
    player.update(5);
    player.update(2);
    player.update(0.35);
    ASSERT_TRUE(player.shows(3));

    player->pause();
    player.update();
    player.update(2);
    player->play();
    player.update();
    player->pause(); // Of two requests in one frame, the later holds.
    player->play();
    player.update();
    player.update();
    player.update(0.2);
    ASSERT_TRUE(player.shows(5));

    player.update(0.7);
    ASSERT_TRUE(player.pauses());
    EXPECT_EQ(player.picture(), 9);

    // The first picture after a restart may come within the very frame that carries out the play, whose clock then
    // starts with the next frame: that frame adds no time here.
    player->seek(0.5);
    player->play();
    ASSERT_TRUE(player.shows(0));
    player.update();
    player.update(0.25);
    ASSERT_TRUE(player.shows(2));
}

/// Where the pictures of a film flash and where its sound clicks, in frames of the mixer's output.
struct FlashesAndClicks {
    std::vector<std::size_t> flashes;
    std::vector<float> sound;
    std::vector<std::pair<std::size_t, std::size_t>> holdUps; ///< Spans of the output without frames.

    /// A click is the first loud sample after 30 ms of quiet. Those of a hold-up, whose flashes no frame shows, are
    /// left out.
    std::vector<std::size_t> clicks() const
    {
        constexpr std::size_t quiet = mixerRate * 3 / 100;
        std::vector<std::size_t> onsets;
        std::size_t lastLoud = 0;
        for (std::size_t frame = 0; frame < sound.size() / mixerChannels; ++frame)
            if (std::abs(sound[frame * mixerChannels]) > 0.2f) {
                if ((onsets.empty() || frame - lastLoud > quiet) && !heldUp(frame))
                    onsets.push_back(frame);
                lastLoud = frame;
            }
        return onsets;
    }

    bool heldUp(std::size_t frame) const
    {
        return std::ranges::any_of(holdUps,
                                   [&](const auto& span) { return frame >= span.first && frame < span.second; });
    }
};

/// Stands for an output whose clock runs slower than the system's, as a sound card's may: it takes the mixer's sound
/// in small pieces at its pace, and a frame follows each piece, with the system's time as its reference time.
class SlowOutput {
public:
    SlowOutput(Player& player, double slowness) : player_(player), pace_(mixerRate * (1 - slowness)) {}

    /// Plays on for so many seconds of the system's clock.
    void playFor(double seconds, FlashesAndClicks& measure) { play(seconds, measure, /*withFrames=*/true); }

    /// Plays on for so many seconds with no frame, as when the render thread is held up.
    void holdUpFramesFor(double seconds, FlashesAndClicks& measure)
    {
        const std::size_t start = measure.sound.size() / mixerChannels;
        play(seconds, measure, /*withFrames=*/false);
        measure.holdUps.emplace_back(start, measure.sound.size() / mixerChannels);
        // The frame that ends it shows a picture whose sound played before, unseen.
        player_.updateAt(elapsed());
        flashing_ = player_->data() && player_->data()[0] > 200;
    }

    /// Frames go on for so many seconds while the output takes nothing, as when the mixer's thread is held up.
    void holdUpTheOutputFor(double seconds, FlashesAndClicks& measure)
    {
        for (const double end = elapsed() + seconds; elapsed() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(1)))
            frame(measure);
        outputHeldUp_ += seconds;
    }

    /// The time of the system's clock, in seconds since the output opened.
    double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    static constexpr std::size_t pieceFrames = 256;

    void play(double seconds, FlashesAndClicks& measure, bool withFrames)
    {
        const double end = elapsed() + seconds;
        for (double now; (now = elapsed()) < end; std::this_thread::sleep_for(std::chrono::milliseconds(1)))
            while (static_cast<double>(measure.sound.size() / mixerChannels) < (now - outputHeldUp_) * pace_) {
                const auto piece = test::mix(static_cast<double>(pieceFrames) / mixerRate);
                measure.sound.insert(measure.sound.end(), piece.begin(), piece.end());
                if (withFrames)
                    frame(measure);
            }
    }

    void frame(FlashesAndClicks& measure)
    {
        player_.updateAt(elapsed());
        const bool flash = player_->data() && player_->data()[0] > 200;
        if (flash && !std::exchange(flashing_, flash))
            measure.flashes.push_back(measure.sound.size() / mixerChannels);
        flashing_ = flash;
    }

    Player& player_;
    const double pace_; ///< Frames a second.
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    double outputHeldUp_ = 0; ///< Seconds.
    bool flashing_ = false;
};

TEST(WebMImageStream, PictureAndSoundStayTogetherFromTheStartOverLoopsPausesAndRewinds)
{
    // Flashes and clicks every 0.4 s of the first 1.1 s of a film of 1.2 s, whose sound lasts as long, longer or
    // shorter.
    const struct {
        int rate;
        std::string soundLength, options;
    } cases[] = {{25, "1.2", "-c:v libvpx-vp9 -c:a libopus"},
                 {10, "1.5", "-c:v libvpx -c:a libvorbis"},
                 {30, "0.9", "-c:v libvpx -c:a libopus"},
                 {25, "1.2", "-c:v libvpx-vp9 -c:a libvorbis"}};
    for (const auto& [rate, soundLength, options] : cases) {
        SCOPED_TRACE(std::to_string(rate) + " pictures/s, " + soundLength + " s of sound, " + options);
        const std::string every = std::to_string(std::lround(0.4 * rate));
        const std::string clicks =
            tone("0.8*sin(2*PI*2000*t)*lt(t\\,1.1)*lt(mod(t\\,0.4)\\,0.01)", "s=48000:d=" + soundLength);
        const std::string flashes = "-f lavfi -i 'color=s=32x16:r=" + std::to_string(rate) +
                                    ":d=1.2,geq=lum=if(eq(mod(N\\," + every + ")\\,0)\\,235\\,40):cb=128:cr=128' ";
        Player player(film(clicks + flashes, options + " -crf 4 -b:v 1M"));
        player->setLoopingMode(osg::ImageStream::LOOPING);

        // The film starts in a frame that began half a second before, as one does that a package plays as it
        // loads. The output runs 2% slow, which makes 0.14 s in the 7 s that follow.
        SlowOutput output(player, 0.02);
        FlashesAndClicks measure;
        player.updateAt(output.elapsed() - 0.5);
        player->play();
        player.updateAt(output.elapsed() - 0.5 + 1e-9);
        output.playFor(2.55, measure); // Just after the flash and the click of 2.4 s.
        player->pause();
        output.playFor(0.3, measure);
        player->play();
        // The frame after the one that plays on is held up longer than the pictures that the film decodes ahead: its
        // sound runs out meanwhile, and comes late.
        output.playFor(0.05, measure);
        output.holdUpFramesFor(1, measure);
        output.holdUpTheOutputFor(0.05, measure);
        output.playFor(1.4, measure);
        player->rewind();
        output.playFor(1.7, measure);

        const std::vector<std::size_t> heard = measure.clicks();
        ASSERT_EQ(measure.flashes.size(), heard.size()) << testing::PrintToString(measure.flashes) << "\n"
                                                        << testing::PrintToString(heard);
        EXPECT_GE(heard.size(), 12u);
        const double frame = 1.0 / rate;
        for (std::size_t i = 0; i < heard.size(); ++i)
            EXPECT_NEAR(static_cast<double>(measure.flashes[i]) / mixerRate, static_cast<double>(heard[i]) / mixerRate,
                        frame)
                << i;
    }
}

TEST(WebMImageStream, SoundFollowsVolumeAndPauseAndEndsWithTheFilm)
{
    Player player(film(steadyTone + pictures, "-c:a libvorbis"));
    player->setVolume(0);
    player->play();
    player.update();
    float loudest = 0;
    ASSERT_TRUE(player.settlesOn([&] { // A muted film plays on.
        loudest = std::max(loudest, test::peak(test::mix(0.01)));
        return player.picture() == 4;
    }));
    EXPECT_EQ(loudest, 0);

    player->setVolume(0.5f);
    EXPECT_EQ(player->getVolume(), 0.5f);
    player->pause();
    player.update();
    EXPECT_EQ(test::peak(test::mix(0.1)), 0);
    player.update(1);
    EXPECT_EQ(player.picture(), 4);

    player->play();
    player.update();
    EXPECT_NEAR(test::amplitudeAt(1000, test::mix(0.3)), 0.25, 0.01);
    ASSERT_TRUE(player.settlesOn([&] {
        test::mix(0.01);
        return player->getStatus() == osg::ImageStream::PAUSED;
    }));
    EXPECT_EQ(player.picture(), 9);
    EXPECT_EQ(test::peak(test::mix(0.3)), 0);
}

TEST(WebMImageStream, AFilmForWhichNoVoiceIsFreePlaysWithoutItsSound)
{
    std::vector<std::unique_ptr<WebMAudioSource>> others;
    while (others.size() < AudioSystem::maxVoices) {
        others.push_back(std::make_unique<WebMAudioSource>(3));
        AudioSystem::instance().play(*others.back());
    }
    testing::internal::CaptureStderr();
    Player player(film(steadyTone + pictures));
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr("plays without its sound: no voice is free"));
    player->play();
    player.update();
    player.update();
    player.update(0.35);
    EXPECT_TRUE(player.shows(3)); // By the frames' clock, with nothing mixed.
    for (const auto& other : others)
        AudioSystem::instance().stopAudioSource(*other);
}

TEST(WebMImageStream, RewindsWhilePausedWithAFullAudioRing)
{
    // 48 of these packets last 120 ms: the decoder waits for the mixer before it gets to picture 2.
    Player player(film(steadyTone + pictures, "-c:a libopus -frame_duration 2.5"));
    player->play();
    player.update();
    ASSERT_TRUE(player.settlesOn([&] {
        test::mix(0.005);
        return player.picture() == 1;
    }));
    player->pause();
    player->rewind();
    EXPECT_TRUE(player.shows(0));
}

TEST(WebMImageStream, ARestartLeavesTheShownPixelsAlone)
{
    Player player(film(pictures));
    player->play();
    player.update();
    player.update();
    player.update(0.35);
    ASSERT_TRUE(player.shows(3));
    const unsigned char* pixels = player->data();
    const std::vector before(pixels, pixels + player->getTotalSizeInBytes());

    player->rewind();
    ASSERT_TRUE(player.shows(0));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), pixels)); // A draw thread may still be reading them.
}

TEST(WebMImageStream, AFilmOfSoundOrOfOnePictureEndsToo)
{
    for (const std::string& file : {film(steadyTone), film(pictures, "-frames:v 1")}) {
        Player player(file);
        player->play();
        player.update();
        player.update();
        player.update(1.1);
        EXPECT_TRUE(player.settlesOn([&] {
            test::mix(0.01);
            return player->getStatus() == osg::ImageStream::PAUSED;
        }));
    }
}

TEST(WebMImageStream, AFileWithoutFramesLeavesTheThreadAsleep)
{
    EXPECT_THAT([] { Player(""); },
                testing::ThrowsMessage<NQ::Exception>(testing::StrEq("Can't create WebMReader: Bad stream!")));

    const std::string whole = film(steadyTone + pictures);
    for (const std::string& file : {std::string("no film"), whole.substr(0, whole.find("\x1F\x43\xB6\x75"))}) {
        // The counts of records that earlier films repeated are written at the next record once their window is over.
        std::this_thread::sleep_for(NQ::Logger::Category::repeatWindow);
        NQ::Logger::Registry::category("nq_osg.NQosgAV.WebMImageStream").info() << "Earlier counts written";
        testing::internal::CaptureStderr();
        {
            Player player(file);
            player->play();
            for (int frame = 0; frame < 20000; ++frame)
                player.update(0.1);
            EXPECT_EQ(player.picture(), -1);
        }
        EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::Not(testing::HasSubstr("Rewind!")));
    }
}

TEST(WebMImageStream, SurvivesRequestsAndDestructionAtRandomMoments)
{
    const std::string whole = film(steadyTone + pictures, "-c:a libvorbis");
    const std::string files[] = {whole, whole.substr(0, whole.size() - 600), film(steadyTone), film(pictures),
                                 film(steadyTone + pictures, "-c:v libvpx -frame_duration 2.5")};
    const std::jthread mixer([](const std::stop_token& stop) {
        for (; !stop.stop_requested(); std::this_thread::sleep_for(std::chrono::microseconds(100)))
            test::mix(0.02);
    });

    std::mt19937 random(1);
    for (int round = 0; round < 100; ++round) {
        Player player(files[round % std::size(files)]);
        player->setLoopingMode(round % 2 ? osg::ImageStream::LOOPING : osg::ImageStream::NO_LOOPING);
        const int steps = round % 4 * 20;
        for (int step = 0; step < steps; ++step) {
            using Request = void (WebMImageStream::*)();
            const Request requests[] = {&WebMImageStream::play, &WebMImageStream::play, &WebMImageStream::pause,
                                        &WebMImageStream::rewind};
            if (random() % 3 == 0)
                (player.operator->()->*requests[random() % std::size(requests)])();
            player.update(random() % 300 / 1000.0);
            ASSERT_LE(player.picture(), 9);
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        }
        if (steps > 0 && player->s() > 0) { // No wake-up was lost on the way.
            player->pause();
            player->rewind();
            ASSERT_TRUE(player.shows(0)) << round;
        }
    }
}

} // namespace
