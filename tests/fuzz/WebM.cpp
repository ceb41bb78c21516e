/*
 * Demuxes the bytes as WebM and decodes the video and audio frames in two passes over one demuxer,
 * which both decoders refer to and which is therefore declared first. The result is true only if
 * the file opened and no frame failed to decode.
 */
#include "Entries.h"
#include "scene/media/WebMDecoderAudio.h"
#include "scene/media/WebMDecoderVideo.h"

namespace fuzz {

bool readWebM(Bytes bytes)
{
    NQosgAV::WebMDemuxer demuxer(bytes);
    if (!demuxer.isOpen())
        return false;
    NQosgAV::WebMDecoderVideo video(demuxer, 1);
    NQosgAV::WebMDecoderAudio audio(demuxer);
    NQosgAV::Picture picture;
    std::vector<float> samples;
    bool decoded = true;
    // Twice, since the second pass starts from a rewind.
    for (int pass = 0; pass < 2; ++pass) {
        while (const NQosgAV::WebMDemuxer::Frame* frame = demuxer.readFrame()) {
            if (frame->isVideo && video.isOpen()) {
                // A failed frame is remembered without ending the pass, so later frames are still
                // decoded.
                decoded &= video.decode(*frame);
                while (video.getFrame(picture)) {
                }
            } else if (!frame->isVideo && audio.isOpen()) {
                decoded &= audio.decode(*frame, samples);
            }
        }
        demuxer.rewind();
        audio.reset();
    }
    return decoded;
}

} // namespace fuzz
