#include "Repetitions.h"

#include "scene/shaders/TextureUserValues.h"
#include "support/OffscreenViewer.h"
#include "support/Scenes.h"

#include <benchmark/benchmark.h>
#include <osg/LightSource>
#include <osg/MatrixTransform>

#include <cstdlib>

namespace {

constexpr int columns = 25;
constexpr int rows = 20;

/// A grid of lit quads, each with a material and a texture of its own.
osg::ref_ptr<osg::Group> makeScene()
{
    osg::ref_ptr scene = new osg::LightSource;
    scene->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::ON);
    scene->getStateSet()->setMode(GL_LIGHT0, osg::StateAttribute::ON);
    for (int i = 0; i < columns * rows; ++i) {
        const osg::Vec4 color(static_cast<float>(i) / (columns * rows), 0.5f, 1, 1);
        const auto quad = test::makeQuad(-1, 1.0f / columns);
        quad->getTexCoordArrayList().resize(1);
        quad->setUseVertexBufferObjects(true);
        test::setMaterial(*quad, color);
        quad->getStateSet()->setTextureAttributeAndModes(0, test::makeTexture({color}));
        NQosg::TextureUserValues{.type = "Diffuse"}.store(*quad->getStateSet(), 0);

        const auto [row, column] = std::div(i, columns);
        const osg::ref_ptr place = new osg::MatrixTransform(
            osg::Matrix::translate((2.0 * column + 1) / columns - 1, (2.0 * row + 1) / rows - 1, 0));
        place->addChild(quad);
        scene->addChild(place);
    }
    return scene;
}

/// The viewer's real size (the default window less its menu), and a small one where the scene's work is all per
/// vertex and per draw.
constexpr int windowWidth = 960;
constexpr int windowHeight = 515;
constexpr int smallSize = 64;

/// Until a buffer as large as the driver's per-draw buffers has been freed once, the C library maps each of them
/// afresh, and whichever pipeline draws first would pay for those page faults alone. So both draw a while at the
/// largest size before either is timed, and both are timed in the same state of the allocator.
void warmUp()
{
    constexpr int frames = 20;
    static const bool warm = [] {
        for (const auto pipeline : {test::Pipeline::glsl150, test::Pipeline::fixedFunction}) {
            test::OffscreenViewer viewer(pipeline, windowWidth, windowHeight, makeScene());
            for (int frame = 0; frame < frames; ++frame)
                viewer.frame();
        }
        return true;
    }();
    benchmark::DoNotOptimize(warm);
}

void drawFrames(benchmark::State& state, test::Pipeline pipeline)
{
    if (!std::getenv("DISPLAY"))
        return state.SkipWithError("Needs a display: run under scripts/with-display.sh");

    warmUp();
    test::OffscreenViewer viewer(pipeline, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                 makeScene());
    viewer.frame();
    for (auto _ : state)
        viewer.frame();
}

void frame_composed(benchmark::State& state)
{
    drawFrames(state, test::Pipeline::glsl150);
}

void frame_composed_ref(benchmark::State& state)
{
    drawFrames(state, test::Pipeline::fixedFunction);
}

} // namespace

BENCHMARK(frame_composed)
    ->Args({smallSize, smallSize})
    ->Args({windowWidth, windowHeight})
    ->Apply(bench::shortRepetitions)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(frame_composed_ref)
    ->Args({smallSize, smallSize})
    ->Args({windowWidth, windowHeight})
    ->Apply(bench::shortRepetitions)
    ->Unit(benchmark::kMillisecond);
