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

void drawFrames(benchmark::State& state, test::Pipeline pipeline)
{
    if (!std::getenv("DISPLAY"))
        return state.SkipWithError("Needs a display: run under scripts/with-display.sh");

    test::OffscreenViewer viewer(pipeline, 64, 64, makeScene());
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

BENCHMARK(frame_composed)->Unit(benchmark::kMillisecond);
BENCHMARK(frame_composed_ref)->Unit(benchmark::kMillisecond);
