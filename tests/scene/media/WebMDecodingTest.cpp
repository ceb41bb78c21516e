/*
 * Checks the reading of WebM files and the conversion of their pictures from YUV to BGR. The
 * conversion is compared with formulas worked out in the tests, and decoded pictures and sound
 * with what ffmpeg makes of the same file. Small files put together byte by byte reach cases that
 * ffmpeg would not write, such as false sizes. decodeAll takes a whole file through the demuxer
 * and both decoders, and readAll stops at the demuxer's frames.
 */
#include "scene/media/WebMDecoderAudio.h"
#include "scene/media/WebMDecoderVideo.h"
#include "scene/media/YuvToBgr.h"
#include "support/Ffmpeg.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

using namespace NQosgAV;
using namespace std::string_literals;

std::span<const std::uint8_t> bytesOf(const std::string& file)
{
    // The span only points into the string, which must therefore outlive any demuxer that reads
    // from it.
    return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

// Pictures follow one another without a gap, as in ffmpeg's raw video, and so do the samples, with
// those of the channels interleaved.
struct Decoded {
    std::vector<std::uint8_t> pixels;
    std::vector<float> samples;
};

Decoded decodeAll(const std::string& file)
{
    WebMDemuxer demuxer(bytesOf(file));
    WebMDecoderVideo video(demuxer, 1);
    WebMDecoderAudio audio(demuxer);
    Decoded all;
    Picture picture;
    std::vector<float> samples;
    // Frames are decoded in the order of the file, each by the decoder of its kind. One that
    // yields no picture or sound adds nothing and does not end the loop, so missing output shows
    // as a shorter result.
    while (const WebMDemuxer::Frame* frame = demuxer.readFrame()) {
        if (frame->isVideo && video.decode(*frame) && video.getFrame(picture))
            all.pixels.insert(all.pixels.end(), picture.pixels.begin(), picture.pixels.end());
        if (!frame->isVideo && audio.decode(*frame, samples))
            all.samples.insert(all.samples.end(), samples.begin(), samples.end());
    }
    return all;
}

/// An EBML element whose size takes eight bytes.
std::string element(const std::string& id, const std::string& body, std::uint64_t claimedSize = 0)
{
    // A claimed size lets the header promise more bytes than follow; 0 means the true size of the
    // body.
    const std::uint64_t size = claimedSize ? claimedSize : body.size();
    // A first size byte of 1 announces eight bytes in all, of which the other seven hold the
    // number, highest byte first. A body of 4 bytes gives 01 00 00 00 00 00 00 04.
    std::string bytes = id + '\1';
    for (int shift = 48; shift >= 0; shift -= 8)
        bytes += static_cast<char>(size >> shift);
    return bytes + body;
}

std::string videoTrack(char number, const std::string& codec, const std::string& more = {})
{
    // The extra elements go inside the track entry, which is where a test can add sizes or private
    // data.
    return element("\xAE", element("\xD7", {number}) + element("\x83", "\1") + element("\x86", codec) + more);
}

std::string block(char track, char milliseconds, const std::string& flagsAndFrames)
{
    // The high bit marks a track number of a single byte, so track 1 is written as 0x81. The time
    // takes two bytes, of which the first stays 0, and counts from that of the surrounding group.
    return element("\xA3", std::string{static_cast<char>(0x80 | track), 0, milliseconds} + flagsAndFrames);
}

std::string handMadeFile(const std::string& tracks, const std::string& blocks)
{
    // The tracks come before the blocks that refer to them. The time of the group is a single zero
    // byte, which needs the s suffix, since a plain literal would end before it.
    return element("\x1A\x45\xDF\xA3", element("\x42\x82", "webm")) +
           element("\x18\x53\x80\x67",
                   element("\x16\x54\xAE\x6B", tracks) + element("\x1F\x43\xB6\x75", element("\xE7", "\0"s) + blocks));
}

std::vector<std::pair<std::string, double>> readAll(WebMDemuxer& demuxer)
{
    std::vector<std::pair<std::string, double>> frames;
    while (const WebMDemuxer::Frame* frame = demuxer.readFrame())
        frames.emplace_back(std::string(frame->bytes.begin(), frame->bytes.end()), frame->time);
    return frames;
}

TEST(YuvToBgr, FollowsTheIntegerFormulaForEveryColour)
{
    constexpr unsigned width = 256 + 7; // Every luma value in whole blocks, and a rest.
    std::vector<std::uint8_t> y(width), u(width), v(width), bgr(3 * width), expected(3 * width);
    const auto conversions = rowConversions();
    // For each pixel, start runs through all 65536 pairs of u and v, shifted by a fixed amount
    // that wraps at 256. As the pixels cover all 256 values of y, each possible colour occurs.
    for (int start = 0; start < 256 * 256; ++start) {
        for (unsigned j = 0; j < width; ++j) {
            y[j] = j;
            u[j] = start / 256 + 3 * j;
            v[j] = start + 5 * j;
        }
        for (unsigned j = 0; j < width; ++j) {
            // The constants below gather the offsets and the rounding: 70688 is 516 * 128 + 298 *
            // 16 - 128. Black, with y = 16 and both chromas at 128, leaves 128, which the shift
            // turns into 0. Luma below 16 counts as black.
            const int c = 298 * std::max<int>(y[j], 16), cb = u[j / 2], cr = v[j / 2];
            expected[3 * j] = std::clamp((c + 516 * cb - 70688) >> 8, 0, 255);
            expected[3 * j + 1] = std::clamp((c - 100 * cb - 208 * cr + 34784) >> 8, 0, 255);
            expected[3 * j + 2] = std::clamp((c + 409 * cr - 56992) >> 8, 0, 255);
        }
        for (std::size_t k = 0; k < conversions.size(); ++k) {
            conversions[k](y.data(), u.data(), v.data(), 1, width, bgr.data());
            // Each conversion on offer must give the same bytes, including those of the last seven
            // pixels, which do not fill a block.
            ASSERT_EQ(bgr, expected) << "conversion " << k << " of " << conversions.size() << ", start " << start;
        }
    }
}

/// Every colour of every coding, a pixel at a time and in blocks, against the formula of its standard in real numbers,
/// which the factors of eight bits of fraction follow to within one step.
TEST(YuvToBgr, FollowsTheFormulaOfEachCoding)
{
    const YuvCoding standards[] = {YuvCoding::bt601(), YuvCoding::bt709(), YuvCoding::smpte240(), YuvCoding::bt2020()};
    constexpr unsigned width = 256 + 7;
    std::vector<std::uint8_t> y(width), u(width), v(width), bgr(3 * width);
    for (YuvCoding coding : standards)
        for (const bool fullRange : {false, true}) {
            // The loop variable is a copy, so the range set here does not change the table of
            // standards.
            coding.fullRange = fullRange;
            SCOPED_TRACE(std::to_string(coding.redWeight) + (fullRange ? " full" : " studio"));
            const double kr = coding.redWeight, kb = coding.blueWeight, kg = 1 - kr - kb;
            // Studio range puts luma at 16 to 235, which is 219 steps, and chroma on 224. A luma
            // of 235 thus becomes 1, and 255 after the final scaling.
            const double lumaScale = fullRange ? 1.0 / 255 : 1.0 / 219, chromaScale = fullRange ? 1.0 / 255 : 1.0 / 224;
            const int black = fullRange ? 0 : 16;
            int worst = 0;
            for (int start = 0; start < 256 * 256; start += 7)
                for (const unsigned shift : {0u, 1u}) {
                    for (unsigned j = 0; j < width; ++j) {
                        y[j] = j;
                        u[j] = start / 256 + 3 * j;
                        v[j] = start + 5 * j;
                    }
                    // With a shift of 1 two neighbouring pixels share a chroma sample; with 0 each
                    // has its own.
                    convertRowToBgr(coding, y.data(), u.data(), v.data(), shift, width, bgr.data());
                    for (unsigned j = 0; j < width; ++j) {
                        const double luma = std::max(y[j] - black, 0) * lumaScale;
                        const double cb = (u[j >> shift] - 128) * chromaScale, cr = (v[j >> shift] - 128) * chromaScale;
                        // Blue, green, red. Blue and red come straight from their chroma, and
                        // green is what remains of the luma once their weighted shares are taken
                        // out. With a blue weight of 0.114, pure blue has luma 0.114 and chroma
                        // 0.5, and 0.114 + 2 * 0.886 * 0.5 gives 1.
                        const double expected[] = {luma + 2 * (1 - kb) * cb,
                                                   luma - 2 * kb * (1 - kb) / kg * cb - 2 * kr * (1 - kr) / kg * cr,
                                                   luma + 2 * (1 - kr) * cr};
                        for (int colour = 0; colour < 3; ++colour)
                            worst = std::max<int>(
                                worst, std::abs(bgr[3 * j + colour] -
                                                std::clamp<long>(std::lround(255 * expected[colour]), 0, 255)));
                    }
                }
            EXPECT_LE(worst, 1);
        }
}

TEST(WebMDecoding, PicturesAgreeWithFfmpeg)
{
    const struct {
        std::string size, encoding, chromaScale;
    } cases[] = {{"64:48", "libvpx -pix_fmt yuv420p", "2*iw:2*ih"},
                 {"321:35", "libvpx -pix_fmt yuv420p", "2*iw:2*ih"},
                 {"137:91", "libvpx-vp9 -pix_fmt yuv420p", "2*iw:2*ih"},
                 {"50:30", "libvpx-vp9 -pix_fmt yuv444p", "iw:ih"},
                 {"50:30", "libvpx-vp9 -pix_fmt yuv422p", "2*iw:ih"}};
    for (const auto& [size, encoding, chromaScale] : cases) {
        SCOPED_TRACE(size + " " + encoding);
        const std::string file =
            test::ffmpeg("-f lavfi -i testsrc2=r=10:d=0.5 -vf scale=" + size + " -c:v " + encoding + " -f webm");
        // Left to itself, ffmpeg would smooth the chroma, and stretch it at an odd size.
        const std::string widen =
            "scale=" + chromaScale + ":flags=neighbor:in_range=pc:out_range=pc,crop=" + size + ":0:0,setsar=1";
        // The chroma planes are widened by repeating samples and then cut to the picture. A width
        // of 321 has 161 chroma samples, which become 322 and lose one column. The merged picture
        // has a chroma sample for each pixel, so the step to BGR has nothing left to interpolate.
        const std::string truth = test::ffmpeg(
            file, "-filter_complex 'setsar=1,extractplanes=y+u+v[y][u][v];[u]" + widen + "[U];[v]" + widen +
                      "[V];[y][U][V]mergeplanes=0x001020:yuv444p,setrange=tv' -pix_fmt bgr24 -f rawvideo");
        const auto pixels = decodeAll(file).pixels;
        // Equal sizes mean that no picture is lost or added, and keep the index below within both
        // buffers.
        ASSERT_EQ(pixels.size(), truth.size());
        int worst = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            worst = std::max(worst, std::abs(pixels[i] - bytesOf(truth)[i]));
        EXPECT_LE(worst, 3);
    }
}

/// Every colour space and range that VP9 carries, at each subsampling of its 8-bit profiles, and pictures coded as RGB.
TEST(WebMDecoding, ColoursOfEveryCodingAgreeWithFfmpeg)
{
    const struct {
        std::string format, colourSpace, range, chromaScale;
    } cases[] = {{"yuv444p", "unknown", "tv", "iw:ih"},     {"yuv444p", "bt470bg", "tv", "iw:ih"},
                 {"yuv444p", "smpte170m", "tv", "iw:ih"},   {"yuv444p", "bt709", "tv", "iw:ih"},
                 {"yuv444p", "smpte240m", "tv", "iw:ih"},   {"yuv444p", "bt2020nc", "tv", "iw:ih"},
                 {"yuv444p", "unknown", "pc", "iw:ih"},     {"yuv444p", "bt709", "pc", "iw:ih"},
                 {"yuv420p", "bt709", "pc", "2*iw:2*ih"},   {"yuv422p", "bt2020nc", "tv", "2*iw:ih"},
                 {"yuv440p", "smpte240m", "pc", "iw:2*ih"}, {"gbrp", "", "", ""}};
    for (const auto& [format, colourSpace, range, chromaScale] : cases) {
        SCOPED_TRACE(format + " " + colourSpace + " " + range);
        // For "unknown" the file is written without a colour space option, so the decoder has to
        // fall back on its default.
        const std::string tags = colourSpace.empty() || colourSpace == "unknown" ? "" : " -colorspace " + colourSpace;
        const std::string file =
            test::ffmpeg("-f lavfi -i testsrc2=s=48x32:r=10:d=0.3 -c:v libvpx-vp9 -crf 10 -pix_fmt " + format + tags +
                         (range.empty() ? "" : " -color_range " + range) + " -f webm");
        std::string truth;
        if (chromaScale.empty()) {
            // Pictures coded as RGB have no chroma to widen, so ffmpeg's plain output serves as
            // the truth.
            truth = test::ffmpeg(file, "-pix_fmt bgr24 -f rawvideo");
        } else {
            const std::string widen =
                "scale=" + chromaScale + ":flags=neighbor:in_range=pc:out_range=pc,crop=48:32:0:0,setsar=1";
            // The range and colour space are stated again on the merged picture, so that the step
            // to BGR uses those of the case.
            truth =
                test::ffmpeg(file, "-filter_complex 'setsar=1,extractplanes=y+u+v[y][u][v];[u]" + widen + "[U];[v]" +
                                       widen + "[V];[y][U][V]mergeplanes=0x001020:yuv444p,setparams=range=" + range +
                                       ":colorspace=" + colourSpace +
                                       "' -sws_flags accurate_rnd+full_chroma_int -pix_fmt bgr24 -f rawvideo");
        }
        const auto pixels = decodeAll(file).pixels;
        ASSERT_EQ(pixels.size(), truth.size());
        int worst = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            worst = std::max(worst, std::abs(pixels[i] - bytesOf(truth)[i]));
        EXPECT_LE(worst, 3);
    }
}

TEST(WebMDecoding, DropsPicturesOfTenBits)
{
    const auto file = test::ffmpeg("-f lavfi -i testsrc2=s=32x32:d=0.1 -c:v libvpx-vp9 -pix_fmt yuv420p10le -f webm");
    // The decoder has to leave such pictures out altogether instead of handing on their wider
    // samples as if they had eight bits.
    EXPECT_TRUE(decodeAll(file).pixels.empty());
}

TEST(WebMDecoding, NoSoundIsLost)
{
    const struct {
        int channels;
        std::string encoding;
    } cases[] = {{1, "libvorbis -q:a -1"},
                 {6, "libvorbis"},
                 {2, "libopus -frame_duration 120"},
                 {1, "libopus -ar 16000"},
                 {6, "libopus -frame_duration 60"}};
    for (const auto& [channels, encoding] : cases) {
        SCOPED_TRACE(encoding);
        const std::string file = test::ffmpeg("-f lavfi -i sine=d=1:r=48000 -ac " + std::to_string(channels) +
                                              " -c:a " + encoding + " -f webm");
        // The count is divided by 48000 for each case, even where the encoder was told 16000,
        // because Opus is decoded at 48000. Packets of 120 ms need nine for a second, which makes
        // 1.08 seconds and stays within the limit.
        const double seconds = static_cast<double>(decodeAll(file).samples.size()) / channels / 48000;
        EXPECT_THAT(seconds, testing::AllOf(testing::Ge(1.0), testing::Le(1.13))); // The encoder pads the last packet.
    }
}

/// The root of the mean square of the differences, against that of the truth.
double relativeError(const std::vector<float>& samples, const std::vector<float>& truth, std::size_t count)
{
    // Both vectors must hold at least count samples, and the truth must not be silent there, or
    // the division is by zero.
    double difference = 0, power = 0;
    for (std::size_t i = 0; i < count; ++i) {
        difference += (samples[i] - truth[i]) * (samples[i] - truth[i]);
        power += truth[i] * truth[i];
    }
    return std::sqrt(difference / power);
}

/// A looped film's sound would otherwise take a gap of padding at each loop.
TEST(WebMDecoding, SoundStartsWithFfmpegsFirstSampleAndEndsWithItsLast)
{
    for (const char* encoding :
         {"libopus -ac 2", "libopus -ac 1 -frame_duration 60", "libopus -ac 2 -frame_duration 5", "libvorbis -ac 2"}) {
        SCOPED_TRACE(encoding);
        // Noise shows a shift in time: moved by a single sample it hardly resembles itself, and
        // the error rises far above 0.01. The fixed seed gives the same noise on each run.
        const std::string file =
            test::ffmpeg("-f lavfi -i anoisesrc=d=0.5:r=48000:seed=7 -c:a "s + encoding + " -f webm");
        // ffmpeg decodes the same file, so the losses of the encoder are on both sides and cancel
        // out.
        const std::string raw = test::ffmpeg(file, "-f f32le -c:a pcm_f32le");
        std::vector<float> truth(raw.size() / sizeof(float));
        std::memcpy(truth.data(), raw.data(), truth.size() * sizeof(float));
        const std::vector<float> samples = decodeAll(file).samples;
        // Without this, a nearly empty result would be compared over a few samples only.
        ASSERT_GE(samples.size(), truth.size() / 2);
        const std::size_t compared = std::min(samples.size(), truth.size());
        EXPECT_LT(relativeError(samples, truth, compared), 0.01);
        EXPECT_EQ(samples.size(), truth.size());
    }
}

TEST(WebMDemuxer, HandsOutTheFramesOfTheChosenTrack)
{
    // The flags byte 4 asks for frames of equal size, and the next byte is their number less one,
    // so six bytes split into three frames of two. The literal is in two parts because the letters
    // after \x02 would otherwise be read as more hex digits.
    const std::string laced = "\x04\x02"
                              "aabbcc";
    // Both tracks have a codec that is known, so the first is chosen and the block of track 2 must
    // not turn up.
    const std::string file = handMadeFile(videoTrack(1, "V_VP9") + videoTrack(2, "V_VP8"),
                                          block(1, 0, "\0first"s) + block(2, 0, "\0other"s) + block(1, 40, laced));
    WebMDemuxer demuxer(bytesOf(file));
    EXPECT_EQ(demuxer.getVideoCodec(), WebMDemuxer::VideoCodec::vp9);
    // The second pass proves that rewind leads back to the first frame after the end has been
    // reached.
    for (int pass = 0; pass < 2; ++pass) {
        using testing::Pair;
        const auto later = testing::DoubleEq(0.04);
        // The frames of one laced block share its time.
        EXPECT_THAT(readAll(demuxer),
                    testing::ElementsAre(Pair("first", 0), Pair("aa", later), Pair("bb", later), Pair("cc", later)));
        EXPECT_TRUE(demuxer.isEndOfStream());
        demuxer.rewind();
    }

    // A first track with an unsupported codec is passed over in favour of the next.
    const std::string unknownFirst = handMadeFile(videoTrack(1, "V_AV1") + videoTrack(2, "V_VP8"), "");
    EXPECT_EQ(WebMDemuxer(bytesOf(unknownFirst)).getVideoCodec(), WebMDemuxer::VideoCodec::vp8);
}

TEST(WebMDemuxer, MeasuresTheDurationThatAFileDoesNotGive)
{
    const std::string film = "-f lavfi -i testsrc2=s=32x32:r=10:d=2 -c:v libvpx -f webm";
    const std::string live = test::ffmpeg(film + " -live 1");
    // Twenty frames at ten a second start at 0 to 1.9 seconds; the duration of 2 also counts the
    // time for which the last one is shown.
    EXPECT_NEAR(WebMDemuxer(bytesOf(live)).getDuration(), 2, 1e-3);

    const std::string whole = test::ffmpeg(film);
    // Cutting off a quarter of the bytes may split a frame. Those that can still be read decide
    // the duration, so 14 frames would give 1.4 seconds.
    WebMDemuxer cutShort(bytesOf(whole).first(whole.size() * 3 / 4));
    const auto frames = readAll(cutShort).size();
    EXPECT_THAT(frames, testing::AllOf(testing::Gt(1u), testing::Lt(20u)));
    EXPECT_NEAR(cutShort.getDuration(), frames / 10.0, 1e-3);
    // Asking for the duration must not move the reading position away from the end.
    EXPECT_TRUE(cutShort.isEndOfStream());
}

TEST(WebMDecoding, RefusesAbsurdSizes)
{
    // 65535 by 65535 pixels at three bytes each would need almost 13 GB for one picture.
    const std::string hugePicture = element("\xE0", element("\xB0", "\xFF\xFF") + element("\xBA", "\xFF\xFF"));
    // The element claims 2 to the power of 50 bytes but holds one, so the claim has to be checked
    // before memory is set aside for it.
    const std::string hugePrivateData = element("\x63\xA2", "x", std::uint64_t{1} << 50);
    for (const std::string& part : {hugePicture, hugePrivateData}) {
        const std::string file = handMadeFile(videoTrack(1, "V_VP8", part), "");
        EXPECT_FALSE(WebMDemuxer(bytesOf(file)).isOpen());
    }

    std::string file = test::ffmpeg("-f lavfi -i testsrc2=s=32x32 -frames:v 1 -c:v libvpx -f webm");
    // The two sizes follow the three bytes of the VP8 start code, low byte first, and become 16383
    // each. The track header still says 32 by 32, so the demuxer opens the file and it is the
    // decoder that has to refuse.
    file.replace(file.find("\x9D\x01\x2A") + 3, 4, "\xFF\x3F\xFF\x3F"); // The key frame's width and height.
    WebMDemuxer demuxer(bytesOf(file));
    EXPECT_FALSE(WebMDecoderVideo(demuxer, 1).decode(*demuxer.readFrame()));
}

TEST(WebMDecoding, SurvivesRandomDamage)
{
    // A fixed seed damages the same places on each run, so the codecs and the round in a failure
    // message are enough to repeat it.
    std::mt19937 random(1);
    for (const char* codecs : {"-c:v libvpx -c:a libvorbis", "-c:v libvpx-vp9 -c:a libopus"}) {
        const std::string whole =
            test::ffmpeg("-f lavfi -i testsrc2=s=32x32:d=0.2 -f lavfi -i sine=d=0.2 -bitexact -f webm "s + codecs);
        for (int round = 0; round < 300; ++round) {
            std::string file = whole;
            // Odd rounds reach the whole file and even ones its first 500 bytes, so the files made
            // above must be at least that long.
            const std::size_t reach = round % 2 ? file.size() : 500; // The headers get half of the damage.
            for (int i = 0; i < 3; ++i)
                file[random() % reach] = static_cast<char>(random());
            // The result is not looked at, since damaged bytes may still decode to something. What
            // counts is that decoding comes to an end without an exception.
            EXPECT_NO_THROW(decodeAll(file)) << codecs << " " << round;
        }
    }
}

} // namespace
