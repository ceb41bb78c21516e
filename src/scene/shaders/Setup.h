#pragma once

#include <osgViewer/Viewer>

namespace NQosgViewer {

/// Switches a viewer from fixed-function drawing to composed programs, and gives the OpenGL version that they are
/// written for. Call it once, on the thread that runs the viewer's frames.
///
/// It realizes the viewer if need be, makes a root with the default state above the scene (unless that is null) the
/// viewer's scene data, and converts what the viewer and its slaves draw. Equal static state sets are merged: one that
/// will be changed later must be marked dynamic. What is added afterwards needs a NQosgUtil::UniformSetVisitor.
///
/// Throws NQ::Exception when the viewer has no graphics context, or its OpenGL is older than 2.0.
float setupShaderComposition(osgViewer::Viewer* viewer, osg::Node* scene);

} // namespace NQosgViewer
