/*
 * Fills the library index with the osg bindings by including one group of declarations after
 * another. Each declare function is passed to include as a template argument, so it has to be
 * known at compile time, and a new group becomes part of the namespace by getting its own line in
 * registerOsgNamespace.
 */
#include "bindings/osg/OsgNamespace.h"

#include "bindings/osg/Declarations.h"

namespace nqlua {

void registerOsgNamespace(LibraryIndex& index)
{
    // This group declares osg.Referenced and osg.Object, which other groups name as bases:
    // Operation derives from the first, Shader and Shape from the second.
    index.include<declareObjects>();
    index.include<declareVectors>();
    index.include<declareMatrices>();
    index.include<declareBounds>();
    index.include<declareNodes>();
    index.include<declareTransforms>();
    index.include<declareCameras>();
    index.include<declareCallbacks>();
    index.include<declareVisitors>();
    index.include<declareGLenum>();
    index.include<declareStateSets>();
    index.include<declareBlending>();
    index.include<declareLighting>();
    index.include<declareRasterisation>();
    index.include<declareDepthAndStencil>();
    index.include<declareClipping>();
    index.include<declareTextures>();
    index.include<declareTextureKinds>();
    index.include<declareTextureEnvironment>();
    index.include<declareUniforms>();
    index.include<declareShaders>();
    index.include<declareImages>();
    index.include<declareGraphicsState>();

    index.include<declareGeometry>();
    index.include<declareGroups>();
    index.include<declareOperations>();
    index.include<declareShapes>();
    index.include<declareAnimation>();
    index.include<declareTime>();
    index.include<declareSmallMatrices>();
    index.include<declareCulling>();
    index.include<declareDisplaySettings>();
    index.include<declareGraphicsContexts>();
    index.include<declareViews>();
    index.include<declareStatistics>();
    index.include<declareEffects>();
    index.include<declareFunctions>();
}

} // namespace nqlua
