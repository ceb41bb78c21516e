/*
 * Hangs an absolute light under the group and sets lighting and blending on the group's state set,
 * which its subgraph inherits.
 */
#include "nqi_viewer/SceneLights.h"

#include "foundation/Logger.h"

#include <osg/BlendFunc>
#include <osg/LightSource>
#include <osg/Transform>

namespace nqi {

namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.SceneLights");

} // namespace

void setupDefaultLights(osg::Group* group)
{
    logger.info() << "Setup default lights...";
    const osg::ref_ptr source = new osg::LightSource;
    source->getLight()->setLightNum(0);
    source->setReferenceFrame(osg::LightSource::ABSOLUTE_RF);
    // The absolute frame drops the transforms accumulated above the holder.
    const osg::ref_ptr holder = new osg::Transform;
    holder->setReferenceFrame(osg::Transform::ABSOLUTE_RF);
    holder->addChild(source);
    group->insertChild(0, holder);

    osg::StateSet& state = *group->getOrCreateStateSet();
    // This also switches GL_BLEND on: a source alpha of 0.25 mixes a quarter of the new colour
    // with three quarters of the old.
    state.setAttributeAndModes(new osg::BlendFunc(osg::BlendFunc::SRC_ALPHA, osg::BlendFunc::ONE_MINUS_SRC_ALPHA));
    state.setMode(GL_LIGHTING, osg::StateAttribute::ON);
    state.setMode(GL_LIGHT0, osg::StateAttribute::ON);
    logger.info() << "Setup default lights done!";
}

} // namespace nqi
