#include "scene/shaders/ImageRotation.h"

#include "foundation/Logger.h"

#include <climits>
#include <cstring>

namespace NQosgUtil {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgUtil.rotate");

struct Place {
    int column;
    int row;
};

Place turned(Place from, const osg::Image& source, ImageRotateAction action)
{
    const Place mirrored{source.s() - 1 - from.column, source.t() - 1 - from.row};
    if (action == ImageRotateAction::CLOCKWISE_90)
        return {from.row, mirrored.column};
    if (action == ImageRotateAction::CLOCKWISE_180)
        return mirrored;
    return {mirrored.row, from.column};
}

/// Where the pixels of an image lie among its bytes.
struct Layout {
    explicit Layout(const osg::Image& image)
        : pixelSize(image.getPixelSizeInBits() / CHAR_BIT),
          rowSize(image.getRowStepInBytes()),
          sliceSize(rowSize * image.t())
    {
    }

    std::size_t offset(Place place, int slice) const
    {
        return slice * sliceSize + place.row * rowSize + place.column * pixelSize;
    }

    std::size_t pixelSize;
    std::size_t rowSize;
    std::size_t sliceSize;
};

void copyTurned(const osg::Image& source, osg::Image& result, ImageRotateAction action)
{
    const Layout from(source);
    const Layout to(result);
    for (int slice = 0; slice < source.r(); ++slice)
        for (int row = 0; row < source.t(); ++row)
            for (int column = 0; column < source.s(); ++column)
                std::memcpy(result.data() + to.offset(turned({column, row}, source, action), slice),
                            source.data() + from.offset({column, row}, slice), from.pixelSize);
}

} // namespace

osg::ref_ptr<osg::Image> rotateImage(const osg::Image* image, ImageRotateAction action)
{
    if (!image || !image->data()) {
        logger.warn() << "Cannot rotate empty image";
        return new osg::Image;
    }
    if (image->isCompressed() || image->getPixelSizeInBits() < CHAR_BIT) {
        logger.warn() << "Cannot rotate compressed image";
        return new osg::Image;
    }

    const bool isHalfTurn = action == ImageRotateAction::CLOCKWISE_180;
    osg::ref_ptr result = new osg::Image(*image);
    result->allocateImage(isHalfTurn ? image->s() : image->t(), isHalfTurn ? image->t() : image->s(), image->r(),
                          image->getPixelFormat(), image->getDataType(), static_cast<int>(image->getPacking()));
    copyTurned(*image, *result, action);
    result->dirty();
    return result;
}

void rotateImageInPlace(osg::Image* image, ImageRotateAction action)
{
    if (image && image->isMipmap()) {
        logger.warn() << "Cannot rotate mipmapped image";
        return;
    }
    if (const auto rotated = rotateImage(image, action); rotated->data()) {
        image->swap(*rotated);
        image->dirty();
    }
}

} // namespace NQosgUtil
