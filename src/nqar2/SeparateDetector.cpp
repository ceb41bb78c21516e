/*
 * Runs each image of a frame through the algorithm kept for its source and stream, then passes all
 * results on in one notification.
 */
#include "nqar2/SeparateDetector.h"

namespace nqar {

void SeparateDetector::detect(const ref_ptr<VideoInput::Frame>& frame)
{
    const VideoInput* source = frame->getSource().get();
    const ref_ptr<Frame> result = createFrame();
    result->videoFrame = frame;
    for (std::size_t index = 0; index < frame->getNumImages(); ++index) {
        // Indexing inserts a null pointer for a new key, and the reference lets the creation below
        // fill that entry in place.
        std::unique_ptr<Algorithm>& algorithm = algorithms_[{source, static_cast<int>(index)}];
        if (!algorithm)
            algorithm = createAlgorithm(source, static_cast<int>(index));
        if (!algorithm)
            continue;
        const ref_ptr<Objects> objects = createObjects();
        if (const Image& image = frame->getImage(index); image.isValid())
            algorithm->run(image, *objects);
        result->objects.push_back(objects);
    }
    notify(result);
}

void SeparateDetector::removeSource(const VideoInput* source)
{
    // Keys are only compared by address, so nothing is read through the source pointer here.
    std::erase_if(algorithms_, [source](const auto& entry) { return entry.first.first == source; });
}

} // namespace nqar
