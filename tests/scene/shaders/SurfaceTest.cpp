#include "scene/shaders/TextureUserValues.h"
#include "support/ColorMatchers.h"
#include "support/OffscreenViewer.h"
#include "support/Scenes.h"

namespace {

using namespace test;

class Surface : public testing::TestWithParam<Pipeline> {};

INSTANTIATE_TEST_SUITE_P(Dialects, Surface, testing::Values(Pipeline::glsl150, Pipeline::glsl110));

TEST_P(Surface, AQuadMadeAfterTheSetUpShowsItsPicture)
{
    OffscreenViewer viewer(GetParam());
    viewer.frame();
    const auto quad = makeQuad();
    quad->getOrCreateStateSet()->setTextureAttributeAndModes(0, makeTexture({{1, 0, 0, 1}, {0, 1, 0, 1}}));
    NQosg::TextureUserValues{.type = "Diffuse"}.store(*quad->getStateSet(), 0);
    viewer.add(quad);

    const Picture picture = viewer.draw();
    EXPECT_THAT(picture.at(8, 8), IsColor(1, 0, 0));
    EXPECT_THAT(picture.at(56, 8), IsColor(0, 1, 0));
}

} // namespace
