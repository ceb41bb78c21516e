#include "scene/shaders/Setup.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "scene/shaders/GLObjectsOperation.h"
#include "scene/shaders/PositionalStateNode.h"
#include "scene/shaders/ShaderComposer.h"
#include "scene/shaders/UniformSetVisitor.h"
#include "scene/shaders/Vocabulary.h"

#include <osg/Material>
#include <osgUtil/Optimizer>

#include <algorithm>

namespace NQosgViewer {
namespace {

using namespace NQosg;

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgViewer.setup");

constexpr float unknownVersion = 0;
constexpr int locationsOfStandardAliasing = 16;

/// Vertex, normal, colour, secondary colour and fog coordinate.
constexpr int locationsBesideTextures = 5;

GLContextInfo realize(osgViewer::Viewer& viewer)
{
    if (!viewer.isRealized()) {
        const osg::ref_ptr operation = new RealizeOperation;
        viewer.setRealizeOperation(operation);
        viewer.realize();
        return operation->getContextInfo();
    }

    GLContextInfo info(unknownVersion, locationsOfStandardAliasing);
    if (const auto* operation = dynamic_cast<const RealizeOperation*>(viewer.getRealizeOperation())) {
        info = operation->getContextInfo();
        logger.debug() << "Get OpenGL version from the Viewer's  RealizeOperation done!";
    }
    logger.warn() << "Do not realize viewer by hand, setupShaderComposition will do it properly.";
    return info;
}

float versionOfTraits(const osg::GraphicsContext& context)
{
    logger.info() << "Get OpenGL version from the GraphicsWindow's Traits...";
    const osg::GraphicsContext::Traits* traits = context.getTraits();
    return traits ? osg::findAsciiToFloat(traits->glContextVersion.c_str()) : unknownVersion;
}

osg::ref_ptr<osg::Group> makeRoot(osg::Node* scene)
{
    const osg::ref_ptr material = new osg::Material;
    material->setAmbient(osg::Material::FRONT_AND_BACK, {0, 0, 0, 0});
    material->setDiffuse(osg::Material::FRONT_AND_BACK, {1, 1, 1, 1});
    material->setSpecular(osg::Material::FRONT_AND_BACK, {1, 1, 1, 1});
    material->setEmission(osg::Material::FRONT_AND_BACK, {0, 0, 0, 0});

    osg::ref_ptr root = new osg::Group;
    osg::StateSet& stateSet = *root->getOrCreateStateSet();
    // An empty component, so that even the plainest drawable has a list to compose a program for.
    stateSet.setAttribute(new osg::ShaderAttribute, osg::StateAttribute::OVERRIDE);
    stateSet.setAttribute(material);
    for (unsigned unit = 0; unit < MAX_TEXTURE_UNITS; ++unit)
        stateSet.setDefine(defines::swizzle(unit), "rgba");

    root->addChild(scene);
    root->addChild(new NQosgUtil::PositionalStateNode);
    return root;
}

std::vector<osg::Node*> collectSubgraphs(osgViewer::Viewer& viewer)
{
    std::vector<osg::Node*> subgraphs;
    if (viewer.getSceneData())
        subgraphs.push_back(viewer.getSceneData());
    for (unsigned i = 0; i < viewer.getNumSlaves(); ++i)
        if (const osg::View::Slave& slave = viewer.getSlave(i); !slave._useMastersSceneData)
            subgraphs.push_back(slave._camera);
    return subgraphs;
}

void convert(osg::Node& subgraph)
{
    NQosgUtil::UniformSetVisitor visitor(true);
    subgraph.accept(visitor);
    osgUtil::Optimizer().optimize(&subgraph, osgUtil::Optimizer::SHARE_DUPLICATE_STATE |
                                                 osgUtil::Optimizer::STATIC_OBJECT_DETECTION);
}

/// Gives the number of texture units that have coordinates.
unsigned aliasVertexAttributes(osg::State& state, int locations)
{
    const bool compact = locations < locationsOfStandardAliasing;
    const unsigned units = std::clamp(locations - locationsBesideTextures, 0, MAX_TEXTURE_UNITS);
    logger.info() << (compact ? "Compact" : "Standart") << " vertex attribute bindings are used";
    // The arrays keep plain pointers to the dispatchers that the last drawing enabled, and call them at the next;
    // aliasing replaces every dispatcher, so those are disabled and forgotten first.
    osg::VertexArrayState* arrays = state.getCurrentVertexArrayState();
    if (arrays) {
        arrays->lazyDisablingOfVertexAttributes();
        arrays->applyDisablingOfVertexAttributes(state);
    }
    state.resetVertexAttributeAlias(compact, units);
    state.setUseModelViewAndProjectionUniforms(true);
    state.setUseVertexAttributeAliasing(true);
    // Aliasing leaves the other locations without the dispatcher that the library calls for an array there.
    if (arrays)
        arrays->assignVertexAttribArrayDispatcher(std::max(locations, locationsOfStandardAliasing));
    return units;
}

std::vector<osg::ref_ptr<osg::ShaderAttribute>> makeTextureDefaults()
{
    std::vector<osg::ref_ptr<osg::ShaderAttribute>> defaults;
    for (unsigned unit = 0; unit < MAX_TEXTURE_UNITS; ++unit) {
        osg::ShaderAttribute& attribute = *defaults.emplace_back(new osg::ShaderAttribute);
        attribute.setName("Texture " + std::to_string(unit) + " Default");
        attribute.setType(MULTITEXCOORD_SHADER_COMPONENT(unit));
    }
    return defaults;
}

} // namespace

float setupShaderComposition(osgViewer::Viewer* viewer, osg::Node* scene)
{
    logger.info() << "Setup shader composition...";
    GLContextInfo info = realize(*viewer);
    osgViewer::Viewer::Contexts contexts;
    viewer->getContexts(contexts, true);
    if (contexts.empty())
        throw NQ::Exception("Cannot get graphics context from the Viewer", -1);

    if (scene)
        viewer->setSceneData(makeRoot(scene));
    const std::vector<osg::Node*> subgraphs = collectSubgraphs(*viewer);
    for (osg::Node* subgraph : subgraphs)
        convert(*subgraph);

    const auto textureDefaults = makeTextureDefaults();
    osg::ref_ptr<ShaderComposer> composer;
    for (osg::GraphicsContext* context : contexts) {
        if (info.versionNumber == unknownVersion)
            info.versionNumber = versionOfTraits(*context);

        osg::State& state = *context->getState();
        const unsigned units = aliasVertexAttributes(state, info.maxNumberOfVertexAttribs);
        if (!composer)
            composer = new ShaderComposer(info, state.getAttributeBindingList());
        composer->install(state);
        for (unsigned unit = 0; unit < units; ++unit)
            state.setGlobalDefaultAttribute(textureDefaults[unit]);
        for (osg::Node* subgraph : subgraphs)
            context->add(new NQosgUtil::GLObjectsOperation(subgraph));
    }

    logger.info() << "Setup shader composition (OpenGL version = " << info.versionNumber << ") done!";
    return info.versionNumber;
}

} // namespace NQosgViewer
