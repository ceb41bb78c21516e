#pragma once

#include <string>

/// Large binary FBX files laid out as a modelling program exports them: compressed arrays, normals and UVs by
/// polygon vertex, layers that name their elements, and, for the animated one, a skin of many bones with curves for
/// every bone. The content is made, not copied from anywhere, and is the same on every run.
namespace bench::fbx {

/// A terrain of quads with normals, UVs and colours by polygon vertex and one Phong material; version 7500.
std::string staticScene();

/// A terrain of quads bound to a rig of bones, two weights a control point, with a take that keys the translation,
/// rotation and scale of every bone at every frame; version 7400.
std::string skinnedScene();

/// The same rig and take over a terrain of 1200 by 1070 quads, about 106 MB.
std::string hugeSkinnedScene();

} // namespace bench::fbx
