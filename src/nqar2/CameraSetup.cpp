/*
 * Builds the list of cameras from the marker configuration and answers questions about their
 * geometry. Creation makes one pass over the elements to collect inputs and cameras, and a second
 * over the cameras to connect each with its input, so a camera may refer to an input that is
 * declared after it. Focal lengths and principal points are stored as fractions of the image size
 * and turned into pixels only when asked for, with the size that the stream reports then.
 */
#include "nqar2/CameraSetup.h"
#include "nqar2/TypeRegistry.h"
#include "nqar2/base/Exception.h"
#include "nqxml/Node.h"

#include <opencv2/calib3d.hpp>

#include <iostream>
#include <map>
#include <set>

namespace nqar {
namespace {

/// Ids given to elements without one: the next counter value that is not taken.
class IdCounter {
public:
    // Works with any container that has contains(). If "0" is taken, the first call returns "1"
    // and the search goes on from 2, so no id is given out twice.
    template <class Taken>
    std::string next(const Taken& taken)
    {
        for (;; ++next_) {
            std::string id = std::to_string(next_);
            if (!taken.contains(id)) {
                ++next_;
                return id;
            }
        }
    }

private:
    int next_ = 0;
};

double readFocalLength(const nqxml::Node& intrinsic, const std::string& name)
{
    const auto text = nqxml::getAttribute(intrinsic, name);
    if (text == "auto")
        return 0; // Filled in when the input starts.
    return nqxml::parseNumber(intrinsic, "attribute `" + name + "' of `intrinsic'", text);
}

void readCalibration(const nqxml::Node& element, CameraSetup::Camera& camera)
{
    const nqxml::Node intrinsic = nqxml::requireChild(element, "intrinsic");
    // The identity leaves the skew at 0 and the last row at 0, 0, 1; only the four entries below
    // are read.
    camera.intrinsic = cv::Matx33d::eye();
    camera.intrinsic(0, 0) = readFocalLength(intrinsic, "fx");
    camera.intrinsic(1, 1) = readFocalLength(intrinsic, "fy");
    camera.intrinsic(0, 2) = nqxml::getNumber(intrinsic, "cx");
    camera.intrinsic(1, 2) = nqxml::getNumber(intrinsic, "cy");

    // The attributes d1 to d4 keep their order. OpenCV reads these four as k1, k2, p1 and p2.
    if (const auto distortion = element.childElements("distortion"))
        for (int index = 0; index < 4; ++index)
            camera.distortion[index] = nqxml::getNumber(*distortion, "d" + std::to_string(index + 1));

    if (const auto extrinsic = element.childElements("extrinsic")) {
        const nqxml::Node rotation = nqxml::requireChild(*extrinsic, "rotation");
        const nqxml::Node position = nqxml::requireChild(*extrinsic, "position");
        // Attribute names count from zero, row first: a12 is row 1, column 2. The position is
        // written like a single row, a00 to a02.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                camera.rotation(row, column) =
                    nqxml::getNumber(rotation, "a" + std::to_string(row) + std::to_string(column));
        for (int axis = 0; axis < 3; ++axis)
            camera.position[axis] = nqxml::getNumber(position, "a0" + std::to_string(axis));
    }
}

} // namespace

VideoInput::StreamInfo CameraSetup::Camera::getStreamInfo() const
{
    // The negative case is tested before the cast, which would turn it into a huge unsigned
    // number.
    if (!input || stream < 0 || static_cast<std::size_t>(stream) >= input->getNumStreams())
        throw Exception("camera `" + id + "' has no stream " + std::to_string(stream));
    return input->getStreamInfo(stream);
}

cv::Matx33d CameraSetup::Camera::getIntrinsicMatrix() const
{
    // Throws if the camera has no such stream. With a width of 640, a stored fx of 0.8 becomes
    // 512; with a height of 480, a cy of 0.5 becomes 240. The stored matrix is left as it is.
    const VideoInput::StreamInfo info = getStreamInfo();
    cv::Matx33d pixels = intrinsic;
    pixels(0, 0) *= info.width;
    pixels(0, 2) *= info.width;
    pixels(1, 1) *= info.height;
    pixels(1, 2) *= info.height;
    return pixels;
}

// Image points must be in pixels, to match the matrix. The rotation is an OpenCV rotation vector.
// With useGuess, rotation and position are also inputs and must hold an estimate.
void CameraSetup::Camera::solvePnP(const std::vector<cv::Point3f>& objectPoints,
                                   const std::vector<cv::Point2f>& imagePoints, cv::Vec3d& rotation,
                                   cv::Vec3d& position, bool useGuess) const
{
    cv::solvePnP(objectPoints, imagePoints, getIntrinsicMatrix(), distortion, rotation, position, useGuess,
                 cv::SOLVEPNP_ITERATIVE);
}

// Fills a column-major matrix in the OpenGL convention, looking along negative z. The factor 2 is
// there because the image spans 1 in stored units but 2 in clip space, from -1 to 1. For n = 1 and
// f = 3, entries 10 and 14 are -2 and -3, so z = -1 maps to depth -1 and z = -3 to 3 / 3 = 1. n
// and f must differ.
void CameraSetup::Camera::getProjectionMatrix(double h, double v, double n, double f, double matrix[16]) const
{
    std::fill(matrix, matrix + 16, 0.0);
    matrix[0] = 2 * h * intrinsic(0, 0);
    matrix[5] = 2 * v * intrinsic(1, 1);
    matrix[10] = -(n + f) / (f - n);
    matrix[11] = -1;
    matrix[14] = -2 * f * n / (f - n);
}

ref_ptr<CameraSetup> CameraSetup::create(const nqxml::Node& markers, const std::vector<ref_ptr<VideoInput>>& external,
                                         FileLoader* loader)
{
    std::map<std::string, ref_ptr<VideoInput>> inputs;
    // External inputs are entered first, so an element that claims an id such as "ext_0" is
    // refused as a duplicate.
    for (std::size_t index = 0; index < external.size(); ++index)
        inputs["ext_" + std::to_string(index)] = external[index];

    struct Declared {
        Camera camera;
        std::string inputId;
        bool openInput = false; ///< A "calibration_data" without "video_input".
    };
    std::map<std::string, Declared> declared;
    IdCounter inputIds;
    IdCounter cameraIds;

    for (const nqxml::Node& element : markers.childElements()) {
        const std::string name = element.getName();
        if (name == "video_input") {
            std::string id;
            if (!nqxml::readAttribute(element, "id", id))
                id = inputIds.next(inputs);
            if (inputs.contains(id))
                throw Exception("video input with id `" + id + "' is already present");
            inputs[id] = createVideoInput(element, loader);
        } else if (name == "camera" || name == "calibration_data") {
            // This looks only at cameras declared so far, so it refuses a calibration that follows
            // any other camera.
            if (name == "calibration_data" && !declared.empty())
                throw Exception("declaration of two cameras with <calibration_data>  is impossible, please use "
                                "<camera> instead");
            const bool calibrationData = name == "calibration_data";
            Declared entry;
            if (!nqxml::readAttribute(element, "id", entry.camera.id))
                entry.camera.id = cameraIds.next(declared);
            if (declared.contains(entry.camera.id))
                throw Exception("Camera with id `" + entry.camera.id + "' is already defined");
            if (!nqxml::readAttribute(element, "video_input", entry.inputId)) {
                if (!calibrationData)
                    throw Exception("`camera' must have a `video_input' attribute");
                entry.openInput = true;
            }
            nqxml::readNumber(element, "stream", entry.camera.stream, nqxml::nonNegative);
            readCalibration(element, entry.camera);
            // The key is read before the assignment moves the entry, because std::move alone
            // changes nothing.
            declared[entry.camera.id] = std::move(entry);
        }
    }

    ref_ptr<CameraSetup> setup(new CameraSetup);
    std::set<std::string> used;
    // The map sorts by id as text, so cameras are numbered in that order and not as declared: "10"
    // comes before "2".
    for (auto& [id, entry] : declared) {
        if (entry.openInput && declared.size() == 1) {
            if (inputs.empty())
                throw Exception("no video inputs defined");
            // The first input in text order, so one with id "0" goes before "ext_0".
            entry.inputId = inputs.begin()->first;
        }
        const auto input = inputs.find(entry.inputId);
        if (input == inputs.end())
            throw Exception("video input `" + entry.inputId + "' is not defined");
        // Several cameras may share one input, for example to read different streams of it.
        entry.camera.input = input->second;
        used.insert(entry.inputId);
        setup->cameras_.push_back(std::move(entry.camera));
    }
    // An unused input is only reported and does not stop the setup.
    for (const auto& [id, input] : inputs)
        if (!used.contains(id))
            std::cerr << "Warning: video input `" << id << "' defined but not used" << std::endl;
    return setup;
}

// Compares the input by address. If two cameras have the same input and stream, the lower index
// wins; -1 means that there is none.
int CameraSetup::findCamera(const VideoInput* input, int stream) const
{
    for (std::size_t index = 0; index < cameras_.size(); ++index)
        if (cameras_[index].input.get() == input && cameras_[index].stream == stream)
            return static_cast<int>(index);
    return -1;
}

} // namespace nqar
