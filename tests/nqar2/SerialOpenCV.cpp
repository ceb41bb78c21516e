#include <opencv2/core/utility.hpp>

namespace {

// OpenCV's own worker threads meet through a library that the thread sanitizer cannot see into; serial image
// processing keeps its reports to the threads of the engine.
const bool serial = [] {
    cv::setNumThreads(0);
    return true;
}();

} // namespace
