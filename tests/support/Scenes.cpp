/*
 * Small builders for scene parts: a quad, a float texture and a material. Each returns an object
 * that a test can go on changing before it draws.
 */
#include "support/Scenes.h"

#include "scene/shaders/Vocabulary.h"

#include <cstring>

namespace test {

osg::ref_ptr<osg::Geometry> makeQuad(float z, float halfSize)
{
    const float size = 2 * halfSize;
    osg::ref_ptr quad = osg::createTexturedQuadGeometry({-halfSize, -halfSize, z}, {size, 0, 0}, {0, size, 0});
    // The library's helper adds a white colour array, which is dropped here.
    quad->setColorArray(nullptr);
    // The units share the array of unit 0, so a change to its coordinates shows on all of them.
    for (unsigned unit = 1; unit < NQosg::MAX_TEXTURE_UNITS; ++unit)
        quad->setTexCoordArray(unit, quad->getTexCoordArray(0));
    return quad;
}

osg::ref_ptr<osg::Texture2D> makeTexture(const std::vector<osg::Vec4>& texels, int rows)
{
    const osg::ref_ptr image = new osg::Image;
    // The width follows from the count: 6 texels in 2 rows give an image 3 wide. The count must be
    // a multiple of the rows. A Vec4 is four floats, just as GL_RGBA with GL_FLOAT lays out a
    // pixel, so the texels can be copied as one block.
    image->allocateImage(static_cast<int>(texels.size()) / rows, rows, 1, GL_RGBA, GL_FLOAT);
    image->setInternalTextureFormat(GL_RGBA32F_ARB);
    std::memcpy(image->data(), texels.data(), image->getTotalSizeInBytes());

    osg::ref_ptr texture = new osg::Texture2D(image);
    texture->setFilter(osg::Texture::MIN_FILTER, osg::Texture::NEAREST);
    texture->setFilter(osg::Texture::MAG_FILTER, osg::Texture::NEAREST);
    return texture;
}

osg::Material& setMaterial(osg::Node& node, const osg::Vec4& diffuse)
{
    const osg::ref_ptr material = new osg::Material;
    material->setDiffuse(osg::Material::FRONT_AND_BACK, diffuse);
    // The library's default ambient colour is a dark grey, while its specular and emissive colours
    // are black already.
    material->setAmbient(osg::Material::FRONT_AND_BACK, {0, 0, 0, 1});
    node.getOrCreateStateSet()->setAttribute(material);
    return *material;
}

} // namespace test
