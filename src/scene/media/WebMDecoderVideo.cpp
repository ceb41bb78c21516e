/*
 * Decodes the VP8 or VP9 frames of a WebM track with libvpx and converts the pictures to rows of
 * 8-bit BGR without gaps. decode() hands one compressed frame to the library and rewinds
 * iterator_; getFrame() then fetches the resulting pictures one by one until it answers false. A
 * picture in a format that cannot be converted also ends in false, with the reason kept in
 * refusal_.
 */
#include "scene/media/WebMDecoderVideo.h"

#include "foundation/Logger.h"
#include "scene/media/YuvToBgr.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>

namespace NQosgAV {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosgAV.WebMDecoderVideo");

constexpr unsigned maxThreads = 8;
constexpr std::size_t bytesPerPixel = 3;

/// Why the picture cannot be shown; null when it can.
const char* refusalOf(const vpx_image_t& image)
{
    // The conversion reads one byte a sample, while these formats store two.
    if (image.fmt & VPX_IMG_FMT_HIGHBITDEPTH)
        return "they have more than 8 bits a sample";
    // Pictures coded as RGB have planes of the full size.
    if (!(image.fmt & VPX_IMG_FMT_PLANAR) || (image.fmt & VPX_IMG_FMT_HAS_ALPHA) ||
        (image.cs == VPX_CS_SRGB && (image.x_chroma_shift || image.y_chroma_shift)))
        return "they are laid out in a way that the viewer does not convert";
    if (!isPlausiblePictureSize(image.d_w, image.d_h))
        return "they are larger than 8192 by 4320 pixels";
    return nullptr;
}

/// The coding of the picture's samples; unknown and reserved colour spaces are taken for BT.601, as VP8's always is.
YuvCoding codingOf(const vpx_image_t& image)
{
    YuvCoding coding;
    switch (image.cs) {
    case VPX_CS_BT_709:
        coding = YuvCoding::bt709();
        break;
    case VPX_CS_SMPTE_240:
        coding = YuvCoding::smpte240();
        break;
    case VPX_CS_BT_2020:
        coding = YuvCoding::bt2020();
        break;
    default:
        break;
    }
    // Set after the switch because the range is independent of the colour space.
    coding.fullRange = image.range == VPX_CR_FULL_RANGE;
    return coding;
}

void convert(const vpx_image_t& image, Picture& picture)
{
    const bool flipped = image.fmt & VPX_IMG_FMT_UV_FLIP;
    const int uPlane = flipped ? VPX_PLANE_V : VPX_PLANE_U;
    const int vPlane = flipped ? VPX_PLANE_U : VPX_PLANE_V;
    // The signed index keeps the product signed, so that a negative stride, for rows stored bottom
    // up, also works.
    const auto row = [&](int plane, std::ptrdiff_t index) { return image.planes[plane] + index * image.stride[plane]; };
    const YuvCoding coding = codingOf(image);

    // Rows follow each other without padding: 1920 pixels take 5760 bytes, whatever the strides of
    // the decoder's planes.
    const std::size_t rowBytes = image.d_w * bytesPerPixel;
    picture.width = static_cast<int>(image.d_w);
    picture.height = static_cast<int>(image.d_h);
    picture.pixels.resize(rowBytes * image.d_h);
    for (unsigned i = 0; i < image.d_h; ++i) {
        std::uint8_t* bgr = picture.pixels.data() + i * rowBytes;
        // Here the three planes hold green, blue and red at full size, so neither a coding nor a
        // chroma shift applies.
        if (image.cs == VPX_CS_SRGB) {
            convertGbrRowToBgr(row(VPX_PLANE_Y, i), row(VPX_PLANE_U, i), row(VPX_PLANE_V, i), image.d_w, bgr);
        } else {
            // With chroma at half height the shift is 1, and picture rows 6 and 7 both read chroma
            // row 3.
            const unsigned chromaRow = i >> image.y_chroma_shift;
            convertRowToBgr(coding, row(VPX_PLANE_Y, i), row(uPlane, chromaRow), row(vPlane, chromaRow),
                            image.x_chroma_shift, image.d_w, bgr);
        }
    }
}

} // namespace

void WebMDecoderVideo::ContextDeleter::operator()(vpx_codec_ctx* context) const
{
    // The library frees only what it attached to the context; the structure itself came from new
    // and goes last.
    vpx_codec_destroy(context);
    delete context;
}

WebMDecoderVideo::WebMDecoderVideo(const WebMDemuxer& demuxer, unsigned threads)
{
    logger.info() << "Creating...";
    if (demuxer.getVideoCodec() == WebMDemuxer::VideoCodec::none)
        return;

    const bool vp8 = demuxer.getVideoCodec() == WebMDemuxer::VideoCodec::vp8;
    // A request for 0 threads becomes 1, and one for 32 becomes 8. The zeros leave the picture
    // size to the stream.
    const vpx_codec_dec_cfg_t configuration{std::clamp(threads, 1u, maxThreads), 0, 0};
    // Held by a plain pointer until the library has accepted it, so that a failed start frees just
    // the structure and leaves context_ null.
    auto context = std::make_unique<vpx_codec_ctx_t>();
    if (vpx_codec_dec_init(context.get(), vp8 ? vpx_codec_vp8_dx() : vpx_codec_vp9_dx(), &configuration, 0) ==
        VPX_CODEC_OK)
        context_.reset(context.release());
    logger.info() << "Created!";
}

bool WebMDecoderVideo::decode(const WebMDemuxer::Frame& frame)
{
    // Done before any return, so that a failed call does not leave a position within the previous
    // frame's pictures.
    iterator_ = nullptr;
    if (!isOpen())
        return false;

    // The library allocates for whatever size a key frame claims.
    const auto size = static_cast<unsigned>(frame.bytes.size());
    // The library checks the first member, the size of the structure. A frame that states no
    // picture size is judged as 0 by 0.
    vpx_codec_stream_info_t claimed{sizeof claimed, 0, 0, 0};
    vpx_codec_peek_stream_info(context_->iface, frame.bytes.data(), size, &claimed);
    return isPlausiblePictureSize(claimed.w, claimed.h) &&
           vpx_codec_decode(context_.get(), frame.bytes.data(), size, nullptr, 0) == VPX_CODEC_OK;
}

bool WebMDecoderVideo::getFrame(Picture& picture)
{
    // The image stays the decoder's and lasts only until the next decode, hence the conversion
    // into the caller's picture. A frame may yield none.
    const vpx_image_t* image = vpx_codec_get_frame(context_.get(), &iterator_);
    if (!image)
        return false;
    if (const char* refusal = refusalOf(*image)) {
        logger.warn() << "Consuming buffer failed: Unsupported format!";
        refusal_ = refusal;
        return false;
    }
    // Such a picture is passed over without setting refusal_: with a stride of 0 every row would
    // read the same bytes.
    if (image->stride[VPX_PLANE_Y] == 0 || image->stride[VPX_PLANE_U] == 0 || image->stride[VPX_PLANE_V] == 0)
        return false;
    logger.debug() << "Consuming buffer!";
    convert(*image, picture);
    return true;
}

} // namespace NQosgAV
