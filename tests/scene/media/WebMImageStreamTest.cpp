#include "scene/media/WebMImageStream.h"

#include "Sound.h"
#include "foundation/Exception.h"
#include "support/Ffmpeg.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <osg/NodeVisitor>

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
    void update(double seconds = 0)
    {
        stamp_->setReferenceTime(stamp_->getReferenceTime() + seconds + 1e-9);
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

    player->play();
    player.update(5);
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
    player.update(0.2);
    ASSERT_TRUE(player.shows(5));

    player.update(0.7);
    ASSERT_TRUE(player.pauses());
    EXPECT_EQ(player.picture(), 9);

    player->seek(0.5);
    player->play();
    ASSERT_TRUE(player.shows(0));
    player.update(0.25);
    ASSERT_TRUE(player.shows(2));
}

TEST(WebMImageStream, PictureAndSoundStayTogetherOverThreeLoops)
{
    const std::string beep = "0.5*sin(2*PI*1000*t)*between(t\\,0.4\\,0.5)"; // During picture 4.
    const struct {
        std::string sound, options;
        double paddedLength = 0; ///< Of sound whose last packet outlasts the film.
    } cases[] = {{"s=48000:d=1", "-c:v libvpx-vp9 -c:a libopus", 1.02},
                 {"s=44100:d=1", "-c:v libvpx -c:a libvorbis"},
                 {"s=44100:d=0.6", "-c:v libvpx -c:a libvorbis"},
                 {"s=48000:d=0.6", "-c:v libvpx -c:a libopus -live 1"}};
    for (const auto& [sound, options, paddedLength] : cases) {
        SCOPED_TRACE(sound + " " + options);
        const std::string file = film(tone(beep, sound) + pictures, options);
        const WebMDemuxer demuxer({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
        const double length = std::max(demuxer.getDuration(), paddedLength);
        ASSERT_NEAR(length, 1, 0.03);
        Player player(file);
        player->setLoopingMode(osg::ImageStream::LOOPING);
        player->play();
        player.update();

        // The sound is taken a little behind the picture, where it has surely been decoded.
        constexpr double lag = 0.25;
        std::vector<float> samples;
        double clock = 0;
        for (int step = 0; step < 40; ++step) {
            const int pass = step / 10, picture = step % 10;
            const double time = pass * length + picture * 0.1 + 0.08;
            player.update(time - std::exchange(clock, time));
            ASSERT_TRUE(player.shows(picture)) << step;
            const auto more = test::mix(std::max(0.0, time - lag - samples.size() / 96000.0));
            samples.insert(samples.end(), more.begin(), more.end());
        }

        for (int pass = 0; pass < 4; ++pass) {
            const auto start = samples.begin() + std::lround(pass * length * 48000) * 2;
            const auto onset = std::find_if(start, samples.end(), [](float sample) { return sample > 0.25; });
            EXPECT_NEAR((onset - start) / 96000.0, 0.4, 0.04) << pass;
            EXPECT_NEAR(test::amplitudeAt(1000, {onset, std::min(onset + 2 * 4320, samples.end())}), 0.5, 0.05) << pass;
        }
    }
}

TEST(WebMImageStream, SoundFollowsVolumeAndPauseAndEndsWithTheFilm)
{
    Player player(film(steadyTone + pictures, "-c:a libvorbis"));
    player->setVolume(0);
    player->play();
    player.update();
    player.update(0.65);
    ASSERT_TRUE(player.shows(6));
    EXPECT_EQ(test::peak(test::mix(0.4)), 0); // A muted film plays on.

    player->setVolume(0.5f);
    EXPECT_EQ(player->getVolume(), 0.5f);
    player->pause();
    player.update();
    EXPECT_EQ(test::peak(test::mix(0.1)), 0);

    player->play();
    player.update();
    player.update(0.7); // Far enough for the decoder to be well into the next pass.
    ASSERT_TRUE(player.pauses());
    AudioSystem::instance().setPauseAll(false);
    EXPECT_NEAR(test::amplitudeAt(1000, test::mix(0.55)), 0.25, 0.01);
    test::mix(0.1);
    EXPECT_EQ(test::peak(test::mix(0.3)), 0);
}

TEST(WebMImageStream, RewindsWhilePausedWithAFullAudioRing)
{
    // 48 of these packets last 120 ms: the decoder waits for the mixer before it gets to picture 2.
    Player player(film(steadyTone + pictures, "-c:a libopus -frame_duration 2.5"));
    player->play();
    player.update();
    player.update(0.5);
    ASSERT_TRUE(player.shows(1));
    player->pause();
    player->rewind();
    EXPECT_TRUE(player.shows(0));
}

TEST(WebMImageStream, ARestartLeavesTheShownPixelsAlone)
{
    Player player(film(pictures));
    player->play();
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
