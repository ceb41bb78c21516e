#pragma once

#include "scene/media/WebMDemuxer.h"

#include <memory>

namespace NQosgAV {

/// Decodes the Vorbis or Opus track of a demuxer.
class WebMDecoderAudio {
public:
    class Codec;

    /// Stays closed when the track is missing, or its headers are damaged or contradict it.
    explicit WebMDecoderAudio(const WebMDemuxer& demuxer);
    ~WebMDecoderAudio();

    bool isOpen() const { return codec_ != nullptr; }

    /// Of the decoded samples. For Opus it is not always the track's.
    int sampleRate() const { return sampleRate_; }

    /// Replaces the samples by all that the frame holds, interleaved in Vorbis's channel order. The first Vorbis
    /// frame holds none, and the first Opus ones lose the samples that the track's header says only prime the decoder;
    /// the last loses those that the file says pad it.
    bool decode(const WebMDemuxer::Frame& frame, std::vector<float>& samples);

    /// Forgets the frames so far, which the next one would otherwise be blended with, for a start from the beginning.
    void reset();

private:
    std::unique_ptr<Codec> codec_;
    int sampleRate_ = 0;
    int channels_ = 0;
};

} // namespace NQosgAV
