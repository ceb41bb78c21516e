#include "scene/shaders/PositionalStateNode.h"

#include <osg/Light>
#include <osgUtil/CullVisitor>

#include <map>

namespace NQosgUtil {
namespace {

/// A light and the model-view matrix that it was met under, which is null for one in absolute coordinates.
struct PositionedLight {
    const osg::Light* light;
    const osg::Matrix* matrix;
};

void setLightUniforms(osg::StateSet& stateSet, const PositionedLight& positioned)
{
    const osg::Light& light = *positioned.light;
    const osg::Matrix toEye = positioned.matrix ? *positioned.matrix : osg::Matrix::identity();
    const std::string name = "nq_Light" + std::to_string(light.getLightNum());

    const osg::Vec4 colors[] = {light.getDiffuse(), light.getAmbient(), light.getSpecular()};
    osg::Uniform* colorUniform = stateSet.getOrCreateUniform(name, osg::Uniform::FLOAT_VEC4, std::size(colors));
    for (unsigned i = 0; i < std::size(colors); ++i)
        colorUniform->setElement(i, colors[i]);

    stateSet.getOrCreateUniform(name + "Position", osg::Uniform::FLOAT_VEC4)->set(light.getPosition() * toEye);
    stateSet.getOrCreateUniform(name + "Direction", osg::Uniform::FLOAT_VEC3)
        ->set(osg::Matrix::transform3x3(light.getDirection(), toEye));
    stateSet.getOrCreateUniform(name + "Att", osg::Uniform::FLOAT_VEC3)
        ->set(osg::Vec3(light.getConstantAttenuation(), light.getLinearAttenuation(), light.getQuadraticAttenuation()));
}

} // namespace

void PositionalStateNode::traverse(osg::NodeVisitor& visitor)
{
    osgUtil::CullVisitor* cullVisitor = visitor.asCullVisitor();
    if (!cullVisitor)
        return;

    osgUtil::RenderStage& stage = *cullVisitor->getCurrentRenderBin()->getStage();
    std::map<int, PositionedLight> lastByNumber;
    for (const auto& [attribute, matrix] : stage.getPositionalStateContainer()->getAttrMatrixList())
        if (const auto* light = dynamic_cast<const osg::Light*>(attribute.get()))
            lastByNumber[light->getLightNum()] = {light, matrix.get()};

    if (osg::Camera* camera = stage.getCamera())
        for (const auto& [number, light] : lastByNumber)
            setLightUniforms(*camera->getOrCreateStateSet(), light);
}

} // namespace NQosgUtil
