#include "runtime/DefaultLights.h"
#include "support/ColorMatchers.h"
#include "support/OffscreenViewer.h"
#include "support/Scenes.h"

#include <osg/MatrixTransform>

#include <gmock/gmock.h>

#include <cmath>

using namespace test;

namespace {

class DefaultLights : public testing::TestWithParam<Pipeline> {};

/// A white, purely diffuse square whose normal leans away from the view by the angle.
osg::ref_ptr<osg::Node> squareLeaningBy(double degrees)
{
    const auto quad = makeQuad();
    setMaterial(*quad, {1, 1, 1, 1});
    osg::ref_ptr lean = new osg::MatrixTransform(osg::Matrix::rotate(osg::DegreesToRadians(degrees), osg::Y_AXIS));
    lean->addChild(quad);
    return lean;
}

TEST_P(DefaultLights, ShineAlongTheViewWithLambertsLaw)
{
    // Diffuse 0.8 from the eye, times the cosine between the normal and the view, and an ambient 0.2 that a black
    // ambient material takes nothing of.
    for (const double degrees : {0.0, 60.0}) {
        SCOPED_TRACE(degrees);
        const osg::ref_ptr scene = new osg::Group;
        nqi::setupDefaultLights(*scene);
        OffscreenViewer viewer(GetParam(), 64, 64, scene);
        viewer.add(squareLeaningBy(degrees));
        const float lit = 0.8F * static_cast<float>(std::cos(osg::DegreesToRadians(degrees)));
        EXPECT_THAT(viewer.draw().centre(), IsColor(lit, lit, lit));
    }
}

INSTANTIATE_TEST_SUITE_P(, DefaultLights, testing::Values(Pipeline::glsl150, Pipeline::fixedFunction),
                         testing::PrintToStringParamName());

} // namespace
