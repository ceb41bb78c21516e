#pragma once

#include "nqar2/Detector.h"

#include <map>
#include <memory>
#include <utility>

namespace nqar {

/// A detector that keeps one algorithm object per video source and stream.
class SeparateDetector : public Detector {
public:
    /// The per-stream state of a search.
    class Algorithm {
    public:
        virtual ~Algorithm() = default;
        virtual void run(const Image& image, Objects& objects) = 0;
    };

    /// Runs the stream's algorithm on every valid image of the frame, then notifies, also when nothing was found.
    void detect(const ref_ptr<VideoInput::Frame>& frame) override;

    /// Forgets the algorithms of that source; a null source names the entries whose source is gone.
    void removeSource(const VideoInput* source) override;

protected:
    /// Null when the stream cannot be searched; creation is then tried again with the next frame.
    virtual std::unique_ptr<Algorithm> createAlgorithm(const VideoInput* source, int stream) = 0;

private:
    using Key = std::pair<const VideoInput*, int>;

    std::map<Key, std::unique_ptr<Algorithm>> algorithms_;
};

} // namespace nqar
