#include "nqar2/DetectorFactories.h"
#include "nqar2/FileLoader.h"
#include "nqar2/ImageDetector.h"
#include "nqxml/Document.h"
#include "support/ArScenes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>

namespace {

constexpr int largeKit = 200;
constexpr int smallKit = 20;

/// Pictures by name, "N.png" the N-th of the natural pictures, made before the timing.
class Pictures : public nqar::FileLoader {
public:
    explicit Pictures(int count)
    {
        for (int index = 0; index < count; ++index)
            pictures_.push_back(test::ar::naturalPicture(static_cast<unsigned>(index)));
    }

    nqar::Image loadImage(const std::string& path) override { return nqar::Image(pictures_.at(std::stoul(path))); }

private:
    std::vector<cv::Mat> pictures_;
};

std::string kitOf(int count)
{
    std::ostringstream kit;
    kit << "<kit max_trackables=\"1\">";
    for (int index = 0; index < count; ++index)
        kit << "<plane_image id=\"" << index << "\" filename=\"" << index << ".png\" phys_width=\"3.2\" "
            << "phys_height=\"2.4\" grid_rows=\"4\" grid_cols=\"4\"/>";
    kit << "</kit>";
    return kit.str();
}

/// Reads a kit of the configuration and makes its detector, as a package's load does; the time is given per
/// picture, so that a kit's loading that grows faster than its number of pictures shows as a ratio over 1.
void loadKits(benchmark::State& state, int count)
{
    Pictures pictures(count);
    std::istringstream text(kitOf(count));
    const nqxml::Document document(text);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const nqar::ref_ptr<nqar::ImageDetector> detector(
            new nqar::ImageDetector(nqar::createImageKit(document.getRootNode(), pictures)));
        benchmark::DoNotOptimize(detector.get());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count);
    }
}

/// A kit of 200 pictures.
void kit_load(benchmark::State& state)
{
    loadKits(state, largeKit);
}
BENCHMARK(kit_load)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

/// The same job for a kit of 20, per picture: what a kit's loading costs where it grows with its pictures' number.
void kit_load_ref(benchmark::State& state)
{
    loadKits(state, smallKit);
}
BENCHMARK(kit_load_ref)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

} // namespace
