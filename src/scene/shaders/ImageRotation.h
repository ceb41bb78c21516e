#pragma once

#include <osg/Image>

namespace NQosgUtil {

/// Directions are as seen with the image's first row at the bottom.
enum class ImageRotateAction { CLOCKWISE_90, CLOCKWISE_180, COUNTER_CLOCKWISE_90 };

/// A turned copy, without mipmap levels. For a null, empty or compressed image it warns and gives an empty image.
osg::ref_ptr<osg::Image> rotateImage(const osg::Image* image, ImageRotateAction action);

/// Warns and leaves the image as it is when it is null, empty, compressed or mipmapped.
void rotateImageInPlace(osg::Image* image, ImageRotateAction action);

} // namespace NQosgUtil
