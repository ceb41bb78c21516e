// Writes the pictures, the model and the desk clip of the sample packages into a folder:
//
//     sample_media FOLDER
//
// FOLDER/dashdot gets the marker's pattern and FOLDER/picture the target picture, each with the sheet to print, the
// model and its texture; FOLDER/<sample>.avi is a clip of the printed sheet moving over a desk, for machines without
// a camera.

#include "support/ArScenes.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <osg/Geode>
#include <osg/ShapeDrawable>
#include <osg/Texture2D>
#include <osgDB/WriteFile>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <numbers>

namespace {

using namespace test::ar;

constexpr int markerId = 1;
constexpr double markerSize = 2; ///< Between the corner dots, in the unit of the configuration's "phys_size".
constexpr unsigned pictureSeed = 4;
constexpr double pictureWidth = 3.2, pictureHeight = 2.4; ///< As the picture sample's configuration says.
constexpr double clipSeconds = 12;
constexpr double clipRate = 25;
constexpr double absentFrom = 6, absentUntil = 7.5; ///< The marker leaves the desk for a while.

/// Our own crate: planks of two browns with a darker frame.
cv::Mat crateTexture()
{
    cv::Mat texture(256, 256, CV_8UC3, cv::Scalar(40, 90, 150));
    for (int plank = 0; plank < 4; ++plank)
        cv::rectangle(texture, {0, plank * 64 + 2}, {255, plank * 64 + 61},
                      plank % 2 ? cv::Scalar(50, 110, 175) : cv::Scalar(35, 80, 140), cv::FILLED);
    cv::rectangle(texture, {0, 0}, {255, 255}, cv::Scalar(20, 45, 80), 24);
    cv::line(texture, {12, 12}, {243, 243}, cv::Scalar(20, 45, 80), 20);
    return texture;
}

/// A unit cube standing on the plane z = 0, textured with the picture of that name next to it.
void writeModel(const std::filesystem::path& folder)
{
    cv::imwrite((folder / "crate.png").string(), crateTexture());
    // Written as a reference to the picture beside the model, which the package carries.
    const osg::ref_ptr<osg::Image> image = new osg::Image;
    image->setFileName("crate.png");
    image->setWriteHint(osg::Image::EXTERNAL_FILE);
    const osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D(image);

    const osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    // Stored as plain geometry, which readers need not rebuild from the shape.
    const osg::ref_ptr<osg::ShapeDrawable> box = new osg::ShapeDrawable(new osg::Box({0, 0, 0.5}, 1));
    box->build();
    geode->addDrawable(new osg::Geometry(*box, osg::CopyOp::DEEP_COPY_ALL));
    geode->getOrCreateStateSet()->setTextureAttributeAndModes(0, texture);
    geode->setName("crate");
    if (!osgDB::writeNodeFile(*geode, (folder / "crate.osgt").string()))
        throw std::runtime_error("cannot write the model");
}

/// The dash-dot marker of the sample.
Target writeMarker(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "patterns");
    cv::imwrite((folder / "patterns" / "marker1.png").string(), dashDotPattern(markerId));
    const Target marker = dashDotMarker(markerId, markerSize);
    cv::imwrite((folder / "sheet.png").string(), marker.picture);
    return marker;
}

/// The picture target of the sample: a photograph-like picture of our own.
Target writePicture(const std::filesystem::path& folder)
{
    const Target picture{naturalPicture(pictureSeed), pictureWidth, pictureHeight};
    cv::imwrite((folder / "target.png").string(), picture.picture);
    cv::imwrite((folder / "sheet.png").string(), picture.picture);
    return picture;
}

/// The target glides in a loop over the desk, turning and tilting, and is away for a while.
void writeClip(const std::filesystem::path& file, const Target& target)
{
    const Camera camera;
    cv::VideoWriter writer(file.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), clipRate, camera.size);
    if (!writer.isOpened())
        throw std::runtime_error("cannot write the clip");
    const cv::Mat desk = clutter(camera.size, 11);
    std::mt19937 random(5);
    for (int index = 0; index < clipSeconds * clipRate; ++index) {
        const double time = index / clipRate;
        cv::Mat frame = desk.clone();
        if (time < absentFrom || time >= absentUntil) {
            const double phase = 2 * std::numbers::pi * time / clipSeconds;
            const cv::Point2d centre(320 + 90 * std::cos(phase), 240 + 50 * std::sin(2 * phase));
            drawTarget(frame, target, facingPose(target.width, 220, 30 * std::sin(phase), 25, 40 * time, centre));
        }
        degrade(frame, random);
        writer.write(frame);
    }
}

} // namespace

int main(int argc, char** argv)
try {
    if (argc != 2) {
        std::cerr << "Usage: sample_media FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (const char* sample : {"dashdot", "picture"}) {
        std::filesystem::create_directories(folder / sample);
        writeModel(folder / sample);
    }
    writeClip(folder / "dashdot.avi", writeMarker(folder / "dashdot"));
    writeClip(folder / "picture.avi", writePicture(folder / "picture"));
    return 0;
} catch (const std::exception& error) {
    std::cerr << "sample_media: " << error.what() << "\n";
    return 1;
}
