/*
 * Offers osg images, image streams and image sequences to scripts, with checks in front of library
 * calls that would otherwise trust a script's sizes, formats or positions. A call that makes
 * pixels first has its sizes admitted, then byteCount works out an upper bound, and then the call
 * runs inside changeScriptPixels, which charges the calling script. Since the bound is taken
 * before the library runs, it must use the format, type and packing that the library will use, or
 * wider ones. Setting a sequence entry bounds the position instead, as the list grows to reach it.
 * declareImages is the entry point and fills the index it is given.
 */
#include "bindings/osg/ChargedData.h"
#include "bindings/osg/Declarations.h"
#include "bindings/osg/SequenceViews.h"

#include <osg/ImageSequence>
#include <osg/Texture>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

namespace nqlua {
namespace {

using osg::BufferData;
using osg::Image;
using osg::ImageSequence;
using osg::ImageStream;
using osg::Vec2f;
using osg::Vec4f;

/// The library counts the bytes of pixel data in 32 bits.
constexpr std::uint64_t maxImageBytes = std::numeric_limits<std::uint32_t>::max();

/// The widest row alignment that the library pads pixel rows to, in bytes.
constexpr int widestPacking = 8;

/// A sequence grows its list up to the position set; no film has more images than this.
constexpr unsigned maxSequenceImages = 1 << 16;

/// The bytes that the sizes describe, counted without the library's wrap.
std::uint64_t byteCount(int s, int t, int r, GLenum pixelFormat, GLenum type, int packing)
{
    // Rows are padded up to a multiple of the packing. Three pixels of 24 bits make 72 bits; at a
    // packing of 4 the division is (72 + 31) / 32 = 3 units, so a row takes 12 bytes, and two such
    // rows take 24. The packing must not be 0, as it is the divisor.
    const std::uint64_t rowBits = std::uint64_t{Image::computePixelSizeInBits(pixelFormat, type)} * std::uint64_t(s);
    const std::uint64_t packingBits = 8 * std::uint64_t(packing);
    const std::uint64_t rowBytes = (rowBits + packingBits - 1) / packingBits * std::uint64_t(packing);
    return rowBytes * std::uint64_t(t) * std::uint64_t(r);
}

/// Refuses sizes that would describe more pixel data than the library can allocate.
void admitSizes(int s, int t, int r, GLenum pixelFormat, GLenum type, int packing = 1)
{
    // Signs come first because byteCount casts the sizes to unsigned 64-bit numbers, where -1
    // would turn into a huge size.
    require(s >= 0 && t >= 0 && r >= 0, "s, t or r is negative");
    // This has to stand before the call of byteCount, which would divide by zero for a packing of
    // 0.
    require(packing == 1 || packing == 2 || packing == 4 || packing == 8, "packing is not 1, 2, 4 or 8");
    // An image of 32768 by 32768 pixels at 32 bits comes to 4294967296 bytes, one more than the
    // limit, and is refused.
    require(byteCount(s, t, r, pixelFormat, type, packing) <= maxImageBytes, "the pixel data would take 4 GiB or more");
}

/// Refuses a format or data type under which the pixels would need more bytes than the image holds.
void admitLayout(const Image& image, GLenum pixelFormat, GLenum type)
{
    // Without data there is nothing to overrun, so any layout passes. With data, a 2 by 2 image of
    // 24-bit pixels at packing 1 holds 12 bytes: a 32-bit layout would need 16 and is refused, an
    // 8-bit one needs 4 and passes.
    if (image.data())
        require(byteCount(image.s(), image.t(), image.r(), pixelFormat, type, image.getPacking()) <=
                    image.getTotalSizeInBytes(),
                "the pixels do not fit into the allocated data");
}

/// The library keeps a data type once it is set, and warns.
void setDataType(Image& self, GLenumValue type)
{
    // A type other than 0 stays as it is, so a later call changes no layout and needs no check. It
    // still goes on to the library, which gives the warning.
    if (self.getDataType() == 0)
        admitLayout(self, self.getPixelFormat(), type);
    self.setDataType(type);
}

// Indices are compared as unsigned numbers, so a negative one from a script has already become a
// very large one and fails the same upper test. The data test comes first and covers an image that
// was never allocated.
void admitPixel(const Image& image, unsigned s, unsigned t, unsigned r)
{
    require(image.data() && s < unsigned(image.s()) && t < unsigned(image.t()) && r < unsigned(image.r()),
            "self has no data, or s, t or r lies outside it");
}

/// Texture coordinates always name a pixel, but the library reads one even where there is no data.
void admitTexcoords(const Image& image)
{
    // A data type of 0 passes even without data, since the library chooses how to read or write a
    // pixel by its data type and has no case for 0.
    require(image.data() || image.getDataType() == 0, "self has no data");
}

/// Pixel indices arrive as doubles truncated toward zero, of which the low 32 bits count.
unsigned pixelIndex(double index)
{
    // The step through a signed 64-bit integer gives negative indices a defined result: -1.0
    // becomes 4294967295, which admitPixel then refuses, while a direct cast of -1.0 to unsigned
    // is undefined. 2.9 gives 2, -0.5 gives 0, and 4294967296.0 gives 0 again.
    return static_cast<unsigned>(static_cast<std::int64_t>(index));
}

// The check and the read convert the same doubles with the same function, so the indices tested
// are the ones used. The version of getColor without r comes through here with an r of 0, the
// first layer.
Vec4f colorAt(const Image& self, double s, double t, double r)
{
    admitPixel(self, pixelIndex(s), pixelIndex(t), pixelIndex(r));
    return self.getColor(pixelIndex(s), pixelIndex(t), pixelIndex(r));
}

// The write lands in bytes that the image already holds, so it allocates nothing and goes without
// changeScriptPixels.
void setColorAt(Image& self, const Vec4f& color, double s, double t, double r)
{
    admitPixel(self, pixelIndex(s), pixelIndex(t), pixelIndex(r));
    self.setColor(color, pixelIndex(s), pixelIndex(t), pixelIndex(r));
}

/// The pixels that the change makes take at most the bytes; they count against the script's budget.
void changeScriptPixels(CallingScript script, Image& image, std::uint64_t bytes, const std::function<void()>& change)
{
    // The callers' lambdas capture their own parameters by reference. The change must therefore
    // run before this function returns and must not be stored for later.
    changePixels({&image}, [&] { changeChargedPixels(script, image, bytes, change); });
}

void allocateImage(Image& self, CallingScript script, int s, int t, int r, GLenumValue pixelFormat, GLenumValue type,
                   int packing)
{
    // Admission comes before the change begins, so refused sizes leave the present pixels as they
    // were.
    admitSizes(s, t, r, pixelFormat, type, packing);
    changeScriptPixels(script, self, byteCount(s, t, r, pixelFormat, type, packing),
                       [&] { self.allocateImage(s, t, r, pixelFormat, type, packing); });
}

void readPixels(Image& self, CallingScript script, int x, int y, int width, int height, GLenumValue pixelFormat,
                GLenumValue type)
{
    admitSizes(width, height, 1, pixelFormat, type);
    // One layer is read, and its charge assumes the widest row padding, which makes it an upper
    // bound: a row of three 24-bit pixels takes 9 bytes at packing 1 but counts as 16 here.
    changeScriptPixels(script, self, byteCount(width, height, 1, pixelFormat, type, widestPacking),
                       [&] { self.readPixels(x, y, width, height, pixelFormat, type); });
}

void scaleImage(Image& self, CallingScript script, int s, int t, int r)
{
    // Scaling keeps format, type and packing, so the image's own values size the result. A 4 by 4
    // image with 32-bit pixels takes 64 bytes; scaled to 8 by 8, it is charged as 256.
    admitSizes(s, t, r, self.getPixelFormat(), self.getDataType(), self.getPacking());
    changeScriptPixels(script, self, byteCount(s, t, r, self.getPixelFormat(), self.getDataType(), self.getPacking()),
                       [&] { self.scaleImage(s, t, r); });
}

/// The library ignores, with a warning, an offset outside the image and a source of another pixel format, and
/// converts the data type; of an offset inside, it tests nothing more, so a source that overhangs is refused. Into an
/// image without pixels, it first allocates room for the source at the offset.
void copySubImage(Image& self, CallingScript script, int sOffset, int tOffset, int rOffset, const Image* source)
{
    if (!source)
        return;
    // The source's sizes and format are used below both for the overlap test and for the charge,
    // so a source without pixels is turned away first.
    require(source->data() != nullptr, "source has no data");
    // This foretells whether the library will copy into existing pixels. Where it is false because
    // of an offset or a format, the call at the end is still made, so that the library can warn.
    const bool copied = self.data() && sOffset >= 0 && tOffset >= 0 && rOffset >= 0 && sOffset < self.s() &&
                        tOffset < self.t() && rOffset < self.r() && source->getPixelFormat() == self.getPixelFormat();
    // In an image 10 pixels wide, a source 4 wide fits at offset 6, where it ends at 10, and is
    // refused at offset 7, where it would end at 11.
    if (copied)
        require(sOffset + source->s() <= self.s() && tOffset + source->t() <= self.t() &&
                    rOffset + source->r() <= self.r(),
                "the source does not lie inside self");
    // Stays 0 where self has pixels already, since the copy then writes into them and allocates
    // nothing.
    std::uint64_t allocated = 0;
    if (!self.data() && sOffset >= 0 && tOffset >= 0 && rOffset >= 0) {
        // The sum is taken in 64 bits because an offset of 2147483647 plus a size of 1 does not
        // fit into an int.
        const auto extent = [](int offset, int size) { return std::int64_t{offset} + size; };
        const std::int64_t s = extent(sOffset, source->s()), t = extent(tOffset, source->t()),
                           r = extent(rOffset, source->r());
        // Must precede the casts to int below, which would change a larger extent.
        require(std::max({s, t, r}) <= std::numeric_limits<int>::max(), "the pixel data would take 4 GiB or more");
        // An empty image takes over the source's format, type and packing, so these size the
        // allocation. A 4 by 4 source of one layer at offset 2, 3, 0 needs 6 by 7 pixels; at 32
        // bits and packing 1 that is 168 bytes.
        admitSizes(int(s), int(t), int(r), source->getPixelFormat(), source->getDataType(), source->getPacking());
        allocated =
            byteCount(int(s), int(t), int(r), source->getPixelFormat(), source->getDataType(), source->getPacking());
    }
    changeScriptPixels(script, self, allocated, [&] { self.copySubImage(sOffset, tOffset, rOffset, source); });
}

void swapImages(Image& self, Image& rhs)
{
    // Pixels and charges change places in one step, so that a charge stays with the bytes it was
    // made for.
    changePixels({&self, &rhs}, [&] {
        self.swap(rhs);
        swapCharges(self, rhs);
    });
    // Settling waits until the swap is done, because the byte counts must be those of the pixels
    // that each image owns now.
    settleData(self, ownedPixelBytes(self));
    settleData(rhs, ownedPixelBytes(rhs));
}

// Returns the position unchanged, so that a caller can test it inside the expression that first
// uses it. 65535 is the last position let through.
unsigned sequencePosition(unsigned pos)
{
    require(pos < maxSequenceImages, "pos is 65536 or more");
    return pos;
}

void setSequenceImage(ImageSequence& self, unsigned pos, Image& image)
{
    // The call comes before the list changes, and showListedPixels after it, so that the latter
    // finds the new image in the list. The image is a reference because the binding declares this
    // argument as not nil.
    watchSequence(self);
    self.setImage(sequencePosition(pos), &image);
    showListedPixels(self);
}

/// The library grows the list one entry too short for a position past its end.
void setSequenceImageFile(ImageSequence& self, unsigned pos, const std::string& fileName)
{
    ImageSequence::ImageDataList& entries = self.getImageDataList();
    // With two entries and a position of 5, the list is resized to 6, so that entry 5 exists when
    // the library writes the file name. The position is tested before the resize, which also keeps
    // pos + 1 from wrapping.
    if (sequencePosition(pos) >= entries.size())
        entries.resize(pos + 1);
    self.setImageFile(pos, fileName);
    showListedPixels(self);
}

// Script names are paired with the library's own enumerators, so the numbers behind them come from
// its headers and are not repeated here.
void declareImageEnums(LibraryIndex& index)
{
    // clang-format off
    Enum<Image::AllocationMode>(index, "osg.Image.AllocationMode")
        .value("NO_DELETE", Image::NO_DELETE)
        .value("USE_NEW_DELETE", Image::USE_NEW_DELETE)
        .value("USE_MALLOC_FREE", Image::USE_MALLOC_FREE);

    Enum<Image::Origin>(index, "osg.Image.Origin")
        .value("BOTTOM_LEFT", Image::BOTTOM_LEFT)
        .value("TOP_LEFT", Image::TOP_LEFT);

    Enum<ImageStream::LoopingMode>(index, "osg.ImageStream.LoopingMode")
        .value("NO_LOOPING", ImageStream::NO_LOOPING)
        .value("LOOPING", ImageStream::LOOPING);

    Enum<ImageStream::StreamStatus>(index, "osg.ImageStream.StreamStatus")
        .value("INVALID", ImageStream::INVALID)
        .value("PLAYING", ImageStream::PLAYING)
        .value("PAUSED", ImageStream::PAUSED)
        .value("REWINDING", ImageStream::REWINDING);

    Enum<ImageSequence::Mode>(index, "osg.ImageSequence.Mode")
        .value("PRE_LOAD_ALL_IMAGES", ImageSequence::PRE_LOAD_ALL_IMAGES)
        .value("PAGE_AND_RETAIN_IMAGES", ImageSequence::PAGE_AND_RETAIN_IMAGES)
        .value("PAGE_AND_DISCARD_USED_IMAGES", ImageSequence::PAGE_AND_DISCARD_USED_IMAGES);
    // clang-format on
}

// A name declared more than once has versions that differ in their parameters: getColor takes
// texture coordinates, two numbers or three. The spelled-out GLenumValue signatures make the plain
// GLenum members pass through that type. The library's s, t and r appear as width, height and
// depth.
void declareImage(LibraryIndex& index)
{
    // clang-format off
    Class<Image, Bases<BufferData>>(index, "osg.Image")
        .constructor<>()
        .method("allocateImage", allocateImage, "s", "t", "r", "pixelFormat", "type", "packing")
        .method("allocateImage", [](Image& self, CallingScript script, int s, int t, int r, GLenumValue pixelFormat, GLenumValue type) {
            // A packing of 1 leaves rows unpadded, so a row of three 24-bit pixels takes 9 bytes.
            allocateImage(self, script, s, t, r, pixelFormat, type, 1);
        }, "s", "t", "r", "pixelFormat", "type")
        .method("computeNumComponents", [](const Image& self) { return static_cast<int>(Image::computeNumComponents(self.getPixelFormat())); })
        .method("copySubImage", copySubImage, "s_offset", "t_offset", "r_offset", "source")
        .method("depth", &Image::r)
        .method("flipHorizontal", &Image::flipHorizontal)
        .method("flipVertical", &Image::flipVertical)
        .method("getAllocationMode", &Image::getAllocationMode)
        .method("setAllocationMode", [](Image& self, Image::AllocationMode mode) {
            // The mode decides how the library frees the pixel data. Changing it while data exists
            // could release memory with a call that does not match its allocation.
            require(!self.data(), "self has data already");
            self.setAllocationMode(mode);
        }, "mode")
        .method("getColor", [](const Image& self, const Vec2f& texcoords) { admitTexcoords(self); return self.getColor(texcoords); }, "texcoords")
        .method("getColor", [](const Image& self, double s, double t) { return colorAt(self, s, t, 0); }, "s", "t")
        .method("getColor", colorAt, "s", "t", "r")
        .method<GLenumValue()>("getDataType", &Image::getDataType)
        .method("setDataType", setDataType, "format")
        .method<GLenumValue()>("getInternalTextureFormat", &Image::getInternalTextureFormat)
        .method<void(GLenumValue)>("setInternalTextureFormat", &Image::setInternalTextureFormat, "format")
        .method("getOrigin", &Image::getOrigin)
        .method("setOrigin", &Image::setOrigin, "origin")
        .method<GLenumValue()>("getPixelFormat", &Image::getPixelFormat)
        .method("setPixelFormat", [](Image& self, GLenumValue format) { admitLayout(self, format, self.getDataType()); self.setPixelFormat(format); }, "format")
        .method("height", &Image::t)
        .method("isImageTranslucent", &Image::isImageTranslucent)
        .method("readPixels", readPixels, "x", "y", "width", "height", "pixelFormat", "type")
        .method("scaleImage", scaleImage, "s", "t", "r")
        .method("setColor", [](Image& self, const Vec4f& color, const Vec2f& texcoords) { admitTexcoords(self); self.setColor(color, texcoords); }, "color", "texcoords")
        .method("setColor", [](Image& self, const Vec4f& color, double s, double t) { setColorAt(self, color, s, t, 0); }, "color", "s", "t")
        .method("setColor", setColorAt, "color", "s", "t", "r")
        .method("supportsTextureSubloading", &Image::supportsTextureSubloading)
        .method("swap", swapImages, "rhs")
        .method("width", &Image::s);
    // clang-format on
}

// ImageStream gets no constructor here, so this declaration alone lets no script create one;
// ImageSequence has one and inherits the stream methods through its base.
void declareStreams(LibraryIndex& index)
{
    // clang-format off
    Class<ImageStream, Bases<Image>>(index, "osg.ImageStream")
        .method("createSuitableTexture", &ImageStream::createSuitableTexture)
        .method("getFrameRate", &ImageStream::getFrameRate)
        .method("getLength", &ImageStream::getLength)
        .method("getLoopingMode", &ImageStream::getLoopingMode)
        .method("setLoopingMode", &ImageStream::setLoopingMode, "mode")
        .method("getReferenceTime", &ImageStream::getReferenceTime)
        .method("setReferenceTime", &ImageStream::setReferenceTime, "time")
        .method("getStatus", &ImageStream::getStatus)
        .method("getVolume", &ImageStream::getVolume)
        .method("setVolume", &ImageStream::setVolume, "aVolume")
        .method("pause", &ImageStream::pause)
        .method("play", &ImageStream::play)
        .method("rewind", &ImageStream::rewind)
        .method("seek", &ImageStream::seek, "val");

    // getImage calls watchSequence as addImage and setImage do, although it only reads. The length
    // methods are bound again because a sequence has its own versions of them.
    Class<ImageSequence, Bases<ImageStream>>(index, "osg.ImageSequence")
        .constructor<>()
        .method("addImage", [](ImageSequence& self, Image* image) { watchSequence(self); self.addImage(image); }, "image")
        .method("addImageFile", &ImageSequence::addImageFile, "fileName")
        .method("getImage", [](ImageSequence& self, unsigned pos) { watchSequence(self); return self.getImage(pos); }, "pos")
        .method("setImage", setSequenceImage, "pos", notNil("image"))
        .method("getImageFile", &ImageSequence::getImageFile, "pos")
        .method("setImageFile", setSequenceImageFile, "pos", "fileName")
        .method("getLength", &ImageSequence::getLength)
        .method("setLength", &ImageSequence::setLength, "length")
        .method("getMode", &ImageSequence::getMode)
        .method("setMode", &ImageSequence::setMode, "mode");
    // clang-format on
}

} // namespace

void declareImages(LibraryIndex& index)
{
    declareImageEnums(index);
    declareImage(index);
    declareStreams(index);

    // Declared after osg.Image, which names it as a base: a base can be named before it has its
    // own entry. It has neither constructor nor methods here.
    Class<BufferData, Bases<osg::Object>>(index, "osg.BufferData");
}

} // namespace nqlua
