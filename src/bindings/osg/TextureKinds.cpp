/*
 * Declares the concrete OSG texture classes to the script index, with osg::Texture as their base.
 * The 1D, 2D and 3D kinds go through a shared template that binds image and mipmap entries, then
 * add their own size setters to the object it returns. The array, multisample, cube map and
 * rectangle kinds are declared directly. Array depths pass a sign check on their way to the
 * library.
 */
#include "bindings/osg/Declarations.h"

#include <osg/Texture1D>
#include <osg/Texture2D>
#include <osg/Texture2DArray>
#include <osg/Texture2DMultisample>
#include <osg/Texture3D>
#include <osg/TextureCubeMap>
#include <osg/TextureRectangle>

namespace nqlua {
namespace {

using osg::Image;
using osg::Texture;
using osg::Texture1D;
using osg::Texture2D;
using osg::Texture2DArray;
using osg::Texture2DMultisample;
using osg::Texture3D;
using osg::TextureCubeMap;
using osg::TextureRectangle;

/// A negative depth would make the library resize its list of layers to a huge one.
int layerCount(int depth)
{
    // Zero passes and -1 is refused. The check runs while the setter's argument is being worked
    // out, so a refused depth never reaches the texture.
    require(depth >= 0, "depth is negative");
    return depth;
}

/// The kinds that hold one image, which they take without a face.
template <class Kind>
Class<Kind, Bases<Texture>> declareSingleImageKind(LibraryIndex& index, const char* luaName)
{
    // The type depends on Kind, so the chain needs the word template before constructor<...>. The
    // object is returned so that callers can go on adding setters. setImage is a lambda because
    // the library overloads that name: the call inside picks the form without a face.
    Class<Kind, Bases<Texture>> kind(index, luaName);
    // clang-format off
    kind.template constructor<>()
        .template constructor<Image*>("image")
        .method("getImage", overload<>(&Kind::getImage))
        .method("setImage", [](Kind& self, Image* image) { self.setImage(image); }, "image")
        .method("getNumMipmapLevels", &Kind::getNumMipmapLevels)
        .method("setNumMipmapLevels", &Kind::setNumMipmapLevels, "num");
    // clang-format on
    return kind;
}

} // namespace

void declareTextureKinds(LibraryIndex& index)
{
    // clang-format off
    declareSingleImageKind<Texture1D>(index, "osg.Texture1D")
        .method("setTextureWidth", &Texture1D::setTextureWidth, "width");

    declareSingleImageKind<Texture2D>(index, "osg.Texture2D")
        .method("setTextureHeight", &Texture2D::setTextureHeight, "height")
        .method("setTextureSize", &Texture2D::setTextureSize, "width", "height")
        .method("setTextureWidth", &Texture2D::setTextureWidth, "width");

    // Depth is bound directly here, unlike in the array kind: one image holds the whole volume, so
    // there is no list of layers to resize.
    declareSingleImageKind<Texture3D>(index, "osg.Texture3D")
        .method("setTextureDepth", &Texture3D::setTextureDepth, "depth")
        .method("setTextureHeight", &Texture3D::setTextureHeight, "height")
        .method("setTextureSize", &Texture3D::setTextureSize, "width", "height", "depth")
        .method("setTextureWidth", &Texture3D::setTextureWidth, "width");

    // Both ways to set the depth go through layerCount; a new one must do so too. Images are not
    // bound here, because layers are reached through the face argument of osg.Texture's getImage
    // and setImage.
    Class<Texture2DArray, Bases<Texture>>(index, "osg.Texture2DArray")
        .constructor<>()
        .method("getNumMipmapLevels", &Texture2DArray::getNumMipmapLevels)
        .method("setNumMipmapLevels", &Texture2DArray::setNumMipmapLevels, "num")
        .method("setTextureDepth", [](Texture2DArray& self, int depth) { self.setTextureDepth(layerCount(depth)); }, "depth")
        .method("setTextureHeight", &Texture2DArray::setTextureHeight, "height")
        .method("setTextureSize", [](Texture2DArray& self, int width, int height, int depth) {
            self.setTextureSize(width, height, layerCount(depth));
        }, "width", "height", "depth")
        .method("setTextureWidth", &Texture2DArray::setTextureWidth, "width");

    // The signature of setNumSamples is spelled out, so the argument is taken as unsigned instead
    // of being deduced from the library's setter.
    Class<Texture2DMultisample, Bases<Texture>>(index, "osg.Texture2DMultisample")
        .constructor<>()
        .method<void(unsigned)>("setNumSamples", &Texture2DMultisample::setNumSamples, "num")
        .method("setTextureHeight", &Texture2DMultisample::setTextureHeight, "height")
        .method("setTextureSize", &Texture2DMultisample::setTextureSize, "width", "height")
        .method("setTextureWidth", &Texture2DMultisample::setTextureWidth, "width");

    // The library numbers these 0 to 5 in this order, the same range that admittedFace accepts for
    // a cube map.
    Enum<TextureCubeMap::Face>(index, "osg.TextureCubeMap.Face")
        .value("POSITIVE_X", TextureCubeMap::POSITIVE_X)
        .value("NEGATIVE_X", TextureCubeMap::NEGATIVE_X)
        .value("POSITIVE_Y", TextureCubeMap::POSITIVE_Y)
        .value("NEGATIVE_Y", TextureCubeMap::NEGATIVE_Y)
        .value("POSITIVE_Z", TextureCubeMap::POSITIVE_Z)
        .value("NEGATIVE_Z", TextureCubeMap::NEGATIVE_Z);

    Class<TextureCubeMap, Bases<Texture>>(index, "osg.TextureCubeMap")
        .constructor<>()
        .method("getNumMipmapLevels", &TextureCubeMap::getNumMipmapLevels)
        .method("setNumMipmapLevels", &TextureCubeMap::setNumMipmapLevels, "num")
        .method("setTextureHeight", &TextureCubeMap::setTextureHeight, "height")
        .method("setTextureSize", &TextureCubeMap::setTextureSize, "width", "height")
        .method("setTextureWidth", &TextureCubeMap::setTextureWidth, "width");

    // Rectangle textures have no mipmaps in OpenGL, so this kind does not use
    // declareSingleImageKind, which would bind the mipmap entries.
    Class<TextureRectangle, Bases<Texture>>(index, "osg.TextureRectangle")
        .constructor<>()
        .method("setTextureHeight", &TextureRectangle::setTextureHeight, "height")
        .method("setTextureSize", &TextureRectangle::setTextureSize, "width", "height")
        .method("setTextureWidth", &TextureRectangle::setTextureWidth, "width");
    // clang-format on
}

} // namespace nqlua
