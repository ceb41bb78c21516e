/*
 * Declares the base class osg.Texture and the enums its methods use. Most entries bind the
 * library's methods directly, but getImage and setImage go through wrappers that first check the
 * face number against the actual kind of texture. The check depends on the direction: storing an
 * image can enlarge an array texture, while reading cannot. Filters, wrapping, formats and shadow
 * settings are thus shared by the concrete kinds, which name this class as their base.
 */
#include "bindings/osg/Declarations.h"

#include <osg/Image>
#include <osg/Texture2DArray>
#include <osg/TextureCubeMap>

namespace nqlua {
namespace {

using osg::Image;
using osg::Texture;

// Valid faces are 0 to 5; the number in the refusal message of admittedFace must match this
// constant.
constexpr unsigned cubeFaces = 6;

/// The layers of an array texture grow up to the one set; no driver offers more than this many.
constexpr unsigned maxArrayLayers = 2048;

/// Refuses the running call for a face or layer that the texture cannot hold.
unsigned admittedFace(const Texture& texture, int face, bool growing)
{
    // The cast folds the negative case into the upper limit: -1 becomes 4294967295, which fails
    // both comparisons below. One test per kind is therefore enough, and a negative face gets the
    // same message as one that is too large.
    const auto number = static_cast<unsigned>(face);
    // The kind is found at run time, since scripts may call this through the base class. A cube
    // map is checked for reads and writes alike, as its six slots are fixed. An array texture is
    // checked only when growing: layer 2047 is accepted and makes 2048 layers, while 2048 is
    // refused. For other kinds the number is passed on unchanged.
    if (dynamic_cast<const osg::TextureCubeMap*>(&texture))
        require(number < cubeFaces, "face is 6 or more");
    else if (growing && dynamic_cast<const osg::Texture2DArray*>(&texture))
        require(number < maxArrayLayers, "face is 2048 or more");
    return number;
}

// Passes false for growing, because a read adds no layers; a layer number for an array texture is
// then left to the library's own lookup.
Image* getImage(Texture& self, int face)
{
    return self.getImage(admittedFace(self, face, false));
}

// Passes true for growing, because storing at a layer past the end makes an array texture extend
// itself: setting layer 9 on an empty one leaves it with 10 layers.
void setImage(Texture& self, int face, Image* image)
{
    self.setImage(admittedFace(self, face, true), image);
}

void declareTextureEnums(LibraryIndex& index)
{
    // clang-format off
    Enum<Texture::FilterParameter>(index, "osg.Texture.FilterParameter")
        .value("MIN_FILTER", Texture::MIN_FILTER)
        .value("MAG_FILTER", Texture::MAG_FILTER);

    // OpenGL accepts the four MIPMAP modes for MIN_FILTER only; magnification takes NEAREST or
    // LINEAR.
    Enum<Texture::FilterMode>(index, "osg.Texture.FilterMode")
        .value("LINEAR", Texture::LINEAR)
        .value("LINEAR_MIPMAP_LINEAR", Texture::LINEAR_MIPMAP_LINEAR)
        .value("LINEAR_MIPMAP_NEAREST", Texture::LINEAR_MIPMAP_NEAREST)
        .value("NEAREST", Texture::NEAREST)
        .value("NEAREST_MIPMAP_LINEAR", Texture::NEAREST_MIPMAP_LINEAR)
        .value("NEAREST_MIPMAP_NEAREST", Texture::NEAREST_MIPMAP_NEAREST);

    Enum<Texture::WrapParameter>(index, "osg.Texture.WrapParameter")
        .value("WRAP_S", Texture::WRAP_S)
        .value("WRAP_T", Texture::WRAP_T)
        .value("WRAP_R", Texture::WRAP_R);

    // CLAMP_TO_BORDER samples the colour given to setBorderColor outside the image.
    Enum<Texture::WrapMode>(index, "osg.Texture.WrapMode")
        .value("CLAMP", Texture::CLAMP)
        .value("CLAMP_TO_EDGE", Texture::CLAMP_TO_EDGE)
        .value("CLAMP_TO_BORDER", Texture::CLAMP_TO_BORDER)
        .value("REPEAT", Texture::REPEAT)
        .value("MIRROR", Texture::MIRROR);

    // Order matters when scripts combine this with setInternalFormat: the library switches the
    // mode to USE_USER_DEFINED_FORMAT whenever a format is set, so a different mode has to be set
    // afterwards.
    Enum<Texture::InternalFormatMode>(index, "osg.Texture.InternalFormatMode")
        .value("USE_IMAGE_DATA_FORMAT", Texture::USE_IMAGE_DATA_FORMAT)
        .value("USE_USER_DEFINED_FORMAT", Texture::USE_USER_DEFINED_FORMAT)
        .value("USE_ARB_COMPRESSION", Texture::USE_ARB_COMPRESSION)
        .value("USE_S3TC_DXT1_COMPRESSION", Texture::USE_S3TC_DXT1_COMPRESSION)
        .value("USE_S3TC_DXT3_COMPRESSION", Texture::USE_S3TC_DXT3_COMPRESSION)
        .value("USE_S3TC_DXT5_COMPRESSION", Texture::USE_S3TC_DXT5_COMPRESSION);

    Enum<Texture::ShadowTextureMode>(index, "osg.Texture.ShadowTextureMode")
        .value("LUMINANCE", Texture::LUMINANCE)
        .value("INTENSITY", Texture::INTENSITY)
        .value("ALPHA", Texture::ALPHA);

    // The chosen function takes effect while setShadowComparison is on; the shadow texture mode
    // then says how the result of the comparison is delivered.
    Enum<Texture::ShadowCompareFunc>(index, "osg.Texture.ShadowCompareFunc")
        .value("NEVER", Texture::NEVER)
        .value("LESS", Texture::LESS)
        .value("EQUAL", Texture::EQUAL)
        .value("LEQUAL", Texture::LEQUAL)
        .value("GREATER", Texture::GREATER)
        .value("NOTEQUAL", Texture::NOTEQUAL)
        .value("GEQUAL", Texture::GEQUAL)
        .value("ALWAYS", Texture::ALWAYS);
    // clang-format on
}

} // namespace

// The source format and type carry explicit signatures with GLenumValue because GLenum is merely
// another name for unsigned int: deduced from the library's methods, they could not be told from
// ordinary numbers. The image entries name the free functions above, so that the face check cannot
// be bypassed through this class.
void declareTextures(LibraryIndex& index)
{
    declareTextureEnums(index);

    // clang-format off
    Class<Texture, Bases<osg::StateAttribute>>(index, "osg.Texture")
        .method("getBorderColor", &Texture::getBorderColor)
        .method("setBorderColor", &Texture::setBorderColor, "color")
        .method("getBorderWidth", &Texture::getBorderWidth)
        .method("setBorderWidth", &Texture::setBorderWidth, "width")
        .method("getClientStorageHint", &Texture::getClientStorageHint)
        .method("setClientStorageHint", &Texture::setClientStorageHint, "b")
        .method("getFilter", &Texture::getFilter, "which")
        .method("setFilter", &Texture::setFilter, "which", "mode")
        .method("getImage", getImage, "face")
        .method("setImage", setImage, "face", "image")
        .method<unsigned()>("getInternalFormat", &Texture::getInternalFormat)
        .method<void(unsigned)>("setInternalFormat", &Texture::setInternalFormat, "format")
        .method("getInternalFormatMode", &Texture::getInternalFormatMode)
        .method("setInternalFormatMode", &Texture::setInternalFormatMode, "fromatmode")
        .method("getMaxAnisotropy", &Texture::getMaxAnisotropy)
        .method("setMaxAnisotropy", &Texture::setMaxAnisotropy, "anis")
        .method("getNumImages", &Texture::getNumImages)
        .method("getResizeNonPowerOfTwoHint", &Texture::getResizeNonPowerOfTwoHint)
        .method("setResizeNonPowerOfTwoHint", &Texture::setResizeNonPowerOfTwoHint, "b")
        .method("getShadowCompareFunc", &Texture::getShadowCompareFunc)
        .method("setShadowCompareFunc", &Texture::setShadowCompareFunc, "func")
        .method("getShadowComparison", &Texture::getShadowComparison)
        .method("setShadowComparison", &Texture::setShadowComparison, "flag")
        .method("getShadowTextureMode", &Texture::getShadowTextureMode)
        .method("setShadowTextureMode", &Texture::setShadowTextureMode, "mode")
        .method<GLenumValue()>("getSourceFormat", &Texture::getSourceFormat)
        .method<void(GLenumValue)>("setSourceFormat", &Texture::setSourceFormat, "format")
        .method<GLenumValue()>("getSourceType", &Texture::getSourceType)
        .method<void(GLenumValue)>("setSourceType", &Texture::setSourceType, "datatype")
        .method("getTextureDepth", &Texture::getTextureDepth)
        .method("getTextureHeight", &Texture::getTextureHeight)
        .method("getTextureWidth", &Texture::getTextureWidth)
        .method("getUnRefImageDataAfterApply", &Texture::getUnRefImageDataAfterApply)
        .method("setUnRefImageDataAfterApply", &Texture::setUnRefImageDataAfterApply, "b")
        .method("getUseHardwareMipMapGeneration", &Texture::getUseHardwareMipMapGeneration)
        .method("setUseHardwareMipMapGeneration", &Texture::setUseHardwareMipMapGeneration, "b")
        .method("getWrap", &Texture::getWrap, "which")
        .method("setWrap", &Texture::setWrap, "which", "wrap");
    // clang-format on
}

} // namespace nqlua
