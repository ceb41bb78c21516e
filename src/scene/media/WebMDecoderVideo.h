#pragma once

#include "scene/media/WebMDemuxer.h"

#include <memory>

struct vpx_codec_ctx;

namespace NQosgAV {

/// Rows from top to bottom, tightly packed, three bytes a pixel: blue, green, red.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

/// Decodes the VP8 or VP9 track of a demuxer.
class WebMDecoderVideo {
public:
    /// The number of threads is brought into 1 to 8.
    WebMDecoderVideo(const WebMDemuxer& demuxer, unsigned threads);

    bool isOpen() const { return context_ != nullptr; }

    /// False for a frame that is damaged or absurdly large.
    bool decode(const WebMDemuxer::Frame& frame);

    /// Converts the next picture of the last decoded frame. False when there is none, or none of 8 bits a sample.
    bool getFrame(Picture& picture);

    /// Why the last picture that getFrame() passed over was not shown; null while it has passed over none.
    const char* refusal() const { return refusal_; }

private:
    struct ContextDeleter {
        void operator()(vpx_codec_ctx* context) const;
    };

    std::unique_ptr<vpx_codec_ctx, ContextDeleter> context_;
    const void* iterator_ = nullptr;
    const char* refusal_ = nullptr;
};

} // namespace NQosgAV
