/*
 * Carries camera pictures into an OpenSceneGraph texture and builds a quad to show it. The input's
 * thread stores a frame in the listener, and the texture's update callback takes it out and copies
 * its first image into the texture's own osg::Image. Only the listener's slot is shared between
 * the threads, under its mutex. The callback runs in the update traversal, so the texture must sit
 * in a state set of the scene.
 */
#include "nqar2/VideoTexture.h"

#include <opencv2/imgproc.hpp>
#include <osg/Depth>
#include <osg/Geometry>

#include <cstring>

namespace nqar {
namespace {

/// Updates the texture of the state set it sits in.
class UploadNewest : public osg::StateAttributeCallback {
public:
    void operator()(osg::StateAttribute* attribute, osg::NodeVisitor*) override
    {
        // The cast holds because only VideoTexture's constructor installs this callback, on
        // itself.
        static_cast<VideoTexture*>(attribute)->update();
    }
};

/// The pixel format that shows a picture of three or four channels as it looks.
GLenum pixelFormat(const Image& image)
{
    const Image::Format format = image.getFormat();
    if (format.channels == 3)
        return format.order == Image::Format::RGB ? GL_RGB : GL_BGR;
    return format.order == Image::Format::RGBA ? GL_RGBA : GL_BGRA;
}

} // namespace

void VideoTexture::Listener::onFrame(VideoInput&, const ref_ptr<VideoInput::Frame>& frame)
{
    const std::lock_guard lock(mutex_);
    newest_ = frame;
}

ref_ptr<VideoInput::Frame> VideoTexture::Listener::takeNewest()
{
    const std::lock_guard lock(mutex_);
    // Moving empties the slot, so a frame is returned once and later calls give null until another
    // arrives.
    return std::move(newest_);
}

VideoTexture::VideoTexture() : listener_(new Listener), picture_(new osg::Image)
{
    setWrap(WRAP_S, CLAMP_TO_EDGE);
    setWrap(WRAP_T, CLAMP_TO_EDGE);
    // Plain LINEAR needs no mipmaps, which would otherwise have to be rebuilt for each new
    // picture.
    setFilter(MIN_FILTER, LINEAR);
    setFilter(MAG_FILTER, LINEAR);
    // Keeps OpenSceneGraph from rescaling pictures whose sides are not powers of two, such as 640
    // by 480.
    setResizeNonPowerOfTwoHint(false);
    setDataVariance(DYNAMIC);
    setInternalFormatMode(USE_USER_DEFINED_FORMAT);
    setInternalFormat(GL_RGBA8);
    picture_->allocateImage(1, 1, 1, GL_BGR, GL_UNSIGNED_BYTE, 1); // Black until the first frame.
    std::memset(picture_->data(), 0, picture_->getTotalSizeInBytes());
    setImage(picture_);
    setUpdateCallback(new UploadNewest);
}

bool VideoTexture::update()
{
    const ref_ptr<VideoInput::Frame> frame = listener_->takeNewest();
    if (!frame || frame->getNumImages() == 0 || !frame->getImage(0).isValid())
        return false;
    Image image = frame->getImage(0);
    if (image.getMat().depth() != CV_8U)
        return false;
    // Grey is expanded into a new matrix, leaving the shared frame untouched. The three channels
    // come out equal, so RGB or BGR order makes no difference.
    if (image.getMat().channels() == 1) {
        cv::Mat colour;
        cv::cvtColor(image.getMat(), colour, cv::COLOR_GRAY2BGR);
        image = Image(colour);
    }
    const cv::Mat& pixels = image.getMat();
    if (pixels.channels() != 3 && pixels.channels() != 4)
        return false;
    const GLenum format = pixelFormat(image);
    if (picture_->s() != pixels.cols || picture_->t() != pixels.rows || picture_->getPixelFormat() != format)
        picture_->allocateImage(pixels.cols, pixels.rows, 1, format, GL_UNSIGNED_BYTE, 1);
    // Source rows may be padded, while the target is packed to 1 byte, so each row is copied
    // separately: 640 pixels of three channels take 1920 bytes.
    const std::size_t rowBytes = pixels.cols * pixels.elemSize();
    for (int row = 0; row < pixels.rows; ++row)
        std::memcpy(picture_->data(0, row), pixels.ptr(row), rowBytes);
    // Raises the image's modified count, which makes the texture upload it again when next
    // applied.
    picture_->dirty();
    frameSize_.set(static_cast<float>(pixels.cols), static_cast<float>(pixels.rows));
    return true;
}

VideoQuad::VideoQuad(const osg::ref_ptr<VideoTexture>& texture, bool depthTest, bool flipX, bool flipY)
    : texture_(texture ? texture : osg::ref_ptr<VideoTexture>(new VideoTexture))
{
    // Image row 0 is the first one in memory, at texture coordinate t = 0: the top of the quad.
    const float left = flipX ? 1.0f : 0.0f, top = flipY ? 1.0f : 0.0f;
    // The last four arguments are the left, bottom, right and top texture coordinates. Unflipped
    // they are 0, 1, 1, 0; flipX gives 1, 1, 0, 0 and flipY gives 0, 0, 1, 1.
    osg::ref_ptr<osg::Geometry> quad = osg::createTexturedQuadGeometry(
        osg::Vec3(-1, -1, 0), osg::Vec3(2, 0, 0), osg::Vec3(0, 2, 0), left, 1 - top, 1 - left, top);
    osg::StateSet* state = quad->getOrCreateStateSet();
    state->setTextureAttributeAndModes(0, texture_, osg::StateAttribute::ON);
    state->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    if (!depthTest) {
        state->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
        state->setAttribute(new osg::Depth(osg::Depth::ALWAYS, 0, 1, false));
    }
    addDrawable(quad);
}

} // namespace nqar
