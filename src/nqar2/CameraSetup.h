#pragma once

#include "nqar2/VideoInput.h"

#include <opencv2/core.hpp>

#include <array>
#include <string>
#include <vector>

namespace nqxml {
class Node;
}

namespace nqar {

class FileLoader;

/// The cameras of an AR configuration, each an image stream of a video input with its calibration, in ascending
/// order of their ids. Read on the loading thread; the focal lengths may be filled in once when the inputs start.
class CameraSetup : public Referenced {
public:
    struct Camera {
        std::string id;
        ref_ptr<VideoInput> input;
        int stream = 0;

        /// Normalised: fx and cx divided by the stream's width, fy and cy by its height.
        cv::Matx33d intrinsic = cv::Matx33d::eye();
        std::array<double, 4> distortion{};
        cv::Matx33d rotation = cv::Matx33d::eye();
        cv::Vec3d position{};

        /// The stream of the camera; throws nqar::Exception when its input has no such stream.
        VideoInput::StreamInfo getStreamInfo() const;

        /// The intrinsic matrix in pixels of the camera's stream.
        cv::Matx33d getIntrinsicMatrix() const;

        /// Iterative cv::solvePnP; with `useGuess` the given pose is the starting point. Rodrigues rotation.
        void solvePnP(const std::vector<cv::Point3f>& objectPoints, const std::vector<cv::Point2f>& imagePoints,
                      cv::Vec3d& rotation, cv::Vec3d& position, bool useGuess) const;

        /// An OpenGL projection (column order) for a view rectangle of half extents h and v, and near and far
        /// distances n and f. The principal point is not used.
        void getProjectionMatrix(double h, double v, double n, double f, double matrix[16]) const;
    };

    /// Reads "video_input", "camera" and "calibration_data" of the "markers" element. The external inputs come first,
    /// under the ids "ext_" and their index.
    static ref_ptr<CameraSetup> create(const nqxml::Node& markers, const std::vector<ref_ptr<VideoInput>>& external,
                                       FileLoader* loader);

    std::size_t getNumCameras() const { return cameras_.size(); }
    const Camera& getCamera(std::size_t index) const { return cameras_.at(index); }
    Camera& getCamera(std::size_t index) { return cameras_.at(index); }

    /// The index of the camera on that input and stream, or -1.
    int findCamera(const VideoInput* input, int stream) const;

private:
    std::vector<Camera> cameras_;
};

} // namespace nqar
