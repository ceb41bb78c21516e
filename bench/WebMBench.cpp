/*
 * Times the decoding of one VP9 frame into a picture by WebMDecoderVideo, against libvpx alone on
 * the same compressed frames. Two films are used, one of them marked as BT.709; each is encoded by
 * ffmpeg and demuxed into memory once, when first asked for, before the timed loop starts. The
 * loops then go round the film's frames for as many iterations as the benchmark wants.
 */
#include "Repetitions.h"

#include "scene/media/WebMDecoderVideo.h"
#include "support/Ffmpeg.h"

#include <benchmark/benchmark.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <array>

namespace {

using namespace NQosgAV;

/// Two seconds of moving 720p VP9 at a usual bit rate, with the options of its colours.
struct Film {
    explicit Film(const std::string& colours)
        : file(test::ffmpeg("-f lavfi -i testsrc2=s=1280x720:r=30:d=2 -c:v libvpx-vp9 -b:v 2M -deadline realtime "
                            "-cpu-used 6 " +
                            colours + " -f webm"))
    {
        while (const WebMDemuxer::Frame* frame = demuxer.readFrame())
            frames.push_back(*frame);
    }

    // The order of the members matters: demuxer is given a pointer to the bytes of file, and the
    // constructor's body fills frames from demuxer.
    std::string file;
    WebMDemuxer demuxer{{reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}};
    std::vector<WebMDemuxer::Frame> frames;
};

const Film& film()
{
    static const Film film("");
    return film;
}

/// HD films are mostly of BT.709, which takes the conversion that any coding can.
const Film& hdFilm()
{
    static const Film film("-colorspace bt709");
    return film;
}

/// What a film's thread does for one frame, into as many pictures in turn as a stream has.
void decodeFrames(benchmark::State& state, const Film& film)
{
    WebMDecoderVideo decoder(film.demuxer, 1);
    std::array<Picture, 10> ring;
    std::size_t count = 0;
    for (auto _ : state) {
        // Frames go in stream order, since VP9 frames build on earlier ones; after the last, the
        // film starts again at its opening key frame. With 60 frames, count 73 decodes frame 13
        // into picture 3.
        if (!decoder.decode(film.frames[count % film.frames.size()]) || !decoder.getFrame(ring[count % ring.size()]))
            state.SkipWithError("No picture");
        ++count;
    }
}

void decodeFramesAlone(benchmark::State& state, const Film& film)
{
    const auto& frames = film.frames;
    vpx_codec_ctx_t context{};
    vpx_codec_dec_init(&context, vpx_codec_vp9_dx(), nullptr, 0);
    std::size_t count = 0;
    for (auto _ : state) {
        const auto bytes = frames[count++ % frames.size()].bytes;
        // A null iterator asks for the first picture of the frame just decoded, so it is reset for
        // each one.
        vpx_codec_iter_t iterator = nullptr;
        vpx_codec_decode(&context, bytes.data(), static_cast<unsigned>(bytes.size()), nullptr, 0);
        // Hands out a pointer to an image that the decoder owns: the reference neither copies nor
        // converts the pixels.
        if (!vpx_codec_get_frame(&context, &iterator))
            state.SkipWithError("No picture");
    }
    vpx_codec_destroy(&context);
}

void webm_frame(benchmark::State& state)
{
    decodeFrames(state, film());
}

void webm_frame_ref(benchmark::State& state)
{
    decodeFramesAlone(state, film());
}

void webm_frame_bt709(benchmark::State& state)
{
    decodeFrames(state, hdFilm());
}

void webm_frame_bt709_ref(benchmark::State& state)
{
    decodeFramesAlone(state, hdFilm());
}

BENCHMARK(webm_frame)->Apply(bench::shortRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(webm_frame_ref)->Apply(bench::shortRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(webm_frame_bt709)->Apply(bench::shortRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK(webm_frame_bt709_ref)->Apply(bench::shortRepetitions)->Unit(benchmark::kMillisecond);

} // namespace
