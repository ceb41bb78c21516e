/*
 * Puts one directional light under a transform that ignores the scene's view, makes it the group's
 * first child, and turns lighting and blending on in the group's own state, which the nodes below
 * inherit.
 */
#include "runtime/DefaultLights.h"

#include "foundation/Logger.h"

#include <osg/BlendFunc>
#include <osg/LightSource>
#include <osg/MatrixTransform>

namespace nqi {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.DefaultLights");

constexpr int lightNumber = 0;

osg::ref_ptr<osg::Light> makeLight()
{
    osg::ref_ptr light = new osg::Light(lightNumber);
    light->setPosition({0, 0, 1, 0}); // Directional, from behind the eye, in the eye's coordinates.
    light->setAmbient({0.2F, 0.2F, 0.2F, 1});
    light->setDiffuse({0.8F, 0.8F, 0.8F, 1});
    light->setSpecular({1, 1, 1, 1});
    return light;
}

} // namespace

void setupDefaultLights(osg::Group& group)
{
    logger.info() << "Setup default lights...";
    osg::ref_ptr source = new osg::LightSource;
    source->setLight(makeLight());
    osg::ref_ptr eye = new osg::MatrixTransform;
    // Absolute, so the light's position is not multiplied by the matrices above it; with a
    // relative frame the light would turn with the scene.
    eye->setReferenceFrame(osg::Transform::ABSOLUTE_RF);
    eye->addChild(source);
    group.insertChild(0, eye);

    osg::StateSet* state = group.getOrCreateStateSet();
    // Also enables blending: at alpha 0.25 a quarter of the new colour joins three quarters of the
    // old.
    state->setAttributeAndModes(new osg::BlendFunc(osg::BlendFunc::SRC_ALPHA, osg::BlendFunc::ONE_MINUS_SRC_ALPHA));
    state->setMode(GL_LIGHTING, osg::StateAttribute::ON);
    state->setMode(GL_LIGHT0 + lightNumber, osg::StateAttribute::ON);
    logger.info() << "Setup default lights done!";
}

} // namespace nqi
