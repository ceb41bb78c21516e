/*
 * Names the functions that together fill the index of the scene graph library, one for each
 * subject. They share nothing but the index they are given and return nothing, so whatever a
 * function declares is reached through that index alone. A new subject needs its line here, a
 * definition and a call. The conversions come along with this header, so each subject's file sees
 * the same rules for how objects and vectors cross into Lua.
 */
#pragma once

#include "bindings/osg/Conversions.h"
#include "lua/Declare.h"

// The declarations of "osg", "osgfx" and "GLenum", each in the file of its subject.

namespace nqlua {

void declareObjects(LibraryIndex& index);
void declareVectors(LibraryIndex& index);
void declareMatrices(LibraryIndex& index);
void declareBounds(LibraryIndex& index);
void declareNodes(LibraryIndex& index);
void declareTransforms(LibraryIndex& index);
void declareCameras(LibraryIndex& index);
void declareCallbacks(LibraryIndex& index);
void declareVisitors(LibraryIndex& index);
void declareGLenum(LibraryIndex& index);
void declareStateSets(LibraryIndex& index);
void declareBlending(LibraryIndex& index);
void declareLighting(LibraryIndex& index);
void declareRasterisation(LibraryIndex& index);
// Both stencils, the one-sided and the two-sided, are declared together with the depth test.
void declareDepthAndStencil(LibraryIndex& index);
// The viewport belongs here, beside the scissor and the clip planes.
void declareClipping(LibraryIndex& index);
void declareTextures(LibraryIndex& index);
void declareTextureKinds(LibraryIndex& index);
void declareTextureEnvironment(LibraryIndex& index);
void declareUniforms(LibraryIndex& index);
void declareShaders(LibraryIndex& index);
void declareImages(LibraryIndex& index);
void declareGraphicsState(LibraryIndex& index);

void declareGeometry(LibraryIndex& index);
void declareGroups(LibraryIndex& index);
void declareOperations(LibraryIndex& index);
void declareShapes(LibraryIndex& index);
void declareAnimation(LibraryIndex& index);
void declareTime(LibraryIndex& index);
void declareSmallMatrices(LibraryIndex& index);
// Only the cull stack; its settings appear there merely as its base.
void declareCulling(LibraryIndex& index);
void declareDisplaySettings(LibraryIndex& index);
void declareGraphicsContexts(LibraryIndex& index);
void declareViews(LibraryIndex& index);
void declareStatistics(LibraryIndex& index);
void declareEffects(LibraryIndex& index);
void declareFunctions(LibraryIndex& index);

/// The number of elements a script asks a uniform to have, refused where it would only exhaust memory.
unsigned uniformElementCount(unsigned numElements);

} // namespace nqlua
