#pragma once

#include <osg/Geometry>
#include <osg/Material>
#include <osg/Texture2D>

#include <vector>

namespace test {

/// A square in the plane at z that faces +z, by default filling the view of an OffscreenViewer. It has no colour,
/// and texture coordinates from 0 to 1 on every unit.
osg::ref_ptr<osg::Geometry> makeQuad(float z = 0, float halfSize = 1);

/// An unfiltered float texture of the texels, row by row from the bottom.
osg::ref_ptr<osg::Texture2D> makeTexture(const std::vector<osg::Vec4>& texels, int rows = 1);

/// Sets a material on the node that has this diffuse colour and is otherwise black.
osg::Material& setMaterial(osg::Node& node, const osg::Vec4& diffuse);

} // namespace test
