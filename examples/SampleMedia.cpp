// Writes the pictures, the models, the film and the desk clips of the sample packages into a folder:
//
//     sample_media FOLDER
//
// FOLDER/dashdot gets the marker's pattern, the sheet to print and the crate with its texture; FOLDER/picture the
// target picture, its sheet, a film with sound and an animated FBX model; FOLDER/<sample>.avi is a clip of the printed
// sheet moving over a desk, for machines without a camera. The film is encoded by the ffmpeg command.

#include "support/ArScenes.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <osg/Geode>
#include <osg/ShapeDrawable>
#include <osg/Texture2D>
#include <osgDB/WriteFile>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <numbers>
#include <sstream>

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

/// FBX time: ticks a second.
constexpr long long fbxTicks = 46186158000;
constexpr double hopSeconds = 2;
constexpr double hopHeight = 0.6;
constexpr int hopKeys = 17;

/// Eight corners of a box from (x0, y0, z0) to (x1, y1, z1), as an FBX vertex list, and its six faces with outward
/// normals (the last corner of a face is written as -1 - index).
void addBox(std::vector<double>& vertices, std::vector<int>& faces, std::vector<double>& normals,
            const std::array<double, 3>& low, const std::array<double, 3>& high)
{
    const int first = int(vertices.size() / 3);
    for (int corner = 0; corner < 8; ++corner)
        for (int axis = 0; axis < 3; ++axis)
            vertices.push_back(corner >> axis & 1 ? high[axis] : low[axis]);
    // Corners by their bits x, y, z; each face counter-clockwise seen from outside.
    const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    const double outward[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (int side = 0; side < 6; ++side)
        for (int corner = 0; corner < 4; ++corner) {
            const int index = first + sides[side][corner];
            faces.push_back(corner == 3 ? -1 - index : index);
            normals.insert(normals.end(), outward[side], outward[side] + 3);
        }
}

template <class Number>
std::string fbxArray(const std::vector<Number>& values)
{
    std::ostringstream text;
    text << "*" << values.size() << " {\n\t\t\ta: ";
    for (std::size_t index = 0; index < values.size(); ++index)
        text << (index ? "," : "") << values[index];
    text << "\n\t\t}";
    return text.str();
}

std::string fbxCurve(long long id, const std::vector<long long>& times, const std::vector<double>& values)
{
    std::ostringstream text;
    text << "\tAnimationCurve: " << id << ", \"AnimCurve::\", \"\" {\n"
         << "\t\tKeyTime: " << fbxArray(times) << "\n"
         << "\t\tKeyValueFloat: " << fbxArray(values) << "\n"
         << "\t\tKeyAttrFlags: *1 {\n\t\t\ta: 4\n\t\t}\n" // Linear between the keys.
         << "\t\tKeyAttrDataFloat: *4 {\n\t\t\ta: 0,0,0,0\n\t\t}\n"
         << "\t\tKeyAttrRefCount: *1 {\n\t\t\ta: " << times.size() << "\n\t\t}\n"
         << "\t}\n";
    return text.str();
}

/// Our own animated model, in the text form of FBX with y up: a green block with a head, which hops and turns once
/// around in its take "Hop", seamlessly when it loops.
void writeHopper(const std::filesystem::path& file)
{
    std::vector<double> vertices, normals;
    std::vector<int> faces;
    addBox(vertices, faces, normals, {-0.35, 0, -0.3}, {0.35, 0.6, 0.3});
    addBox(vertices, faces, normals, {-0.2, 0.6, -0.05}, {0.2, 0.9, 0.35});

    std::vector<long long> times;
    std::vector<double> heights, turns;
    for (int key = 0; key < hopKeys; ++key) {
        const double phase = double(key) / (hopKeys - 1);
        const double hop = std::fmod(2 * phase, 1.0); // Two hops a turn.
        times.push_back(std::llround(phase * hopSeconds * fbxTicks));
        heights.push_back(4 * hopHeight * hop * (1 - hop));
        turns.push_back(360 * phase);
    }

    std::ofstream out(file);
    out << "; FBX 7.4.0 project file\n"
        << "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
        << "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
        << "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",1\n"
        << "\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
        << "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\",2\n"
        << "\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\",1\n"
        << "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n"
        << "\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
        << "\t}\n}\n"
        << "Objects:  {\n"
        << "\tModel: 100, \"Model::Hopper\", \"Mesh\" {\n\t}\n"
        << "\tGeometry: 200, \"Geometry::Hopper\", \"Mesh\" {\n"
        << "\t\tVertices: " << fbxArray(vertices) << "\n"
        << "\t\tPolygonVertexIndex: " << fbxArray(faces) << "\n"
        << "\t\tLayerElementNormal: 0 {\n"
        << "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
        << "\t\t\tReferenceInformationType: \"Direct\"\n"
        << "\t\t\tNormals: " << fbxArray(normals) << "\n"
        << "\t\t}\n"
        << "\t}\n"
        << "\tMaterial: 300, \"Material::Green\", \"\" {\n\t\tShadingModel: \"phong\"\n\t\tProperties70:  {\n"
        << "\t\t\tP: \"ShadingModel\", \"KString\", \"\", \"\", \"phong\"\n"
        << "\t\t\tP: \"AmbientColor\", \"Color\", \"\", \"A\",0.1,0.4,0.15\n"
        << "\t\t\tP: \"DiffuseColor\", \"Color\", \"\", \"A\",0.2,0.8,0.3\n"
        << "\t\t\tP: \"SpecularColor\", \"Color\", \"\", \"A\",0.2,0.2,0.2\n"
        << "\t\t}\n\t}\n"
        << "\tAnimationStack: 600, \"AnimStack::Hop\", \"\" {\n\t\tProperties70:  {\n"
        << "\t\t\tP: \"LocalStart\", \"KTime\", \"Time\", \"\",0\n"
        << "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\"," << times.back() << "\n"
        << "\t\t}\n\t}\n"
        << "\tAnimationLayer: 601, \"AnimLayer::Base\", \"\" {\n\t}\n"
        << "\tAnimationCurveNode: 602, \"AnimCurveNode::T\", \"\" {\n\t\tProperties70:  {\n"
        << "\t\t\tP: \"d|X\", \"Number\", \"\", \"A\",0\n"
        << "\t\t\tP: \"d|Y\", \"Number\", \"\", \"A\",0\n"
        << "\t\t\tP: \"d|Z\", \"Number\", \"\", \"A\",0\n"
        << "\t\t}\n\t}\n"
        << fbxCurve(603, times, heights)
        << "\tAnimationCurveNode: 604, \"AnimCurveNode::R\", \"\" {\n\t\tProperties70:  {\n"
        << "\t\t\tP: \"d|X\", \"Number\", \"\", \"A\",0\n"
        << "\t\t\tP: \"d|Y\", \"Number\", \"\", \"A\",0\n"
        << "\t\t\tP: \"d|Z\", \"Number\", \"\", \"A\",0\n"
        << "\t\t}\n\t}\n"
        << fbxCurve(605, times, turns) << "}\n"
        << "Connections:  {\n"
        << "\tC: \"OO\",100,0\n\tC: \"OO\",200,100\n\tC: \"OO\",300,100\n"
        << "\tC: \"OO\",601,600\n"
        << "\tC: \"OO\",602,601\n\tC: \"OP\",602,100, \"Lcl Translation\"\n\tC: \"OP\",603,602, \"d|Y\"\n"
        << "\tC: \"OO\",604,601\n\tC: \"OP\",604,100, \"Lcl Rotation\"\n\tC: \"OP\",605,604, \"d|Y\"\n"
        << "}\n";
    if (!out.flush())
        throw std::runtime_error("cannot write the animated model");
}

/// Our own film for the picture, of the target picture's shape: in a loop of four seconds a sun rises over
/// purple hills into a violet sky and sets again, to a chime of four notes, one a second.
void writeFilm(const std::filesystem::path& file)
{
    const cv::Size size(320, 240);
    constexpr int seconds = 4, rate = 25;
    // Each note starts loud and fades, so that the loop's seam is a stroke of the chime.
    const std::string chime = "aevalsrc='0.3*exp(-3*mod(t,1))*sin(2*PI*t*(523.25*eq(floor(t),0)+659.25*eq(floor(t),1)"
                              "+783.99*eq(floor(t),2)+1046.5*eq(floor(t),3)))':s=48000:d=" +
                              std::to_string(seconds);
    std::ostringstream command;
    command << "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr24 -s " << size.width << "x" << size.height
            << " -r " << rate << " -i - -f lavfi -i \"" << chime << "\" -c:v libvpx -b:v 400k -c:a libvorbis -shortest"
            << " -f webm '" << file.string() << "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.str().c_str(), "w"), pclose);
    if (!pipe)
        throw std::runtime_error("cannot run ffmpeg");
    for (int index = 0; index < seconds * rate; ++index) {
        const double phase = double(index) / (seconds * rate);
        cv::Mat frame(size, CV_8UC3, cv::Scalar(190, 40, 110));
        const cv::Point sun(int(40 + 240 * phase), int(200 - 150 * std::sin(std::numbers::pi * phase)));
        cv::circle(frame, sun, 28, cv::Scalar(60, 220, 255), cv::FILLED, cv::LINE_AA);
        for (int hill = 0; hill < 3; ++hill)
            cv::ellipse(frame, {60 + 110 * hill, 250}, {90, 60 + 15 * (hill % 2)}, 0, 180, 360, cv::Scalar(90, 20, 70),
                        cv::FILLED, cv::LINE_AA);
        if (std::fwrite(frame.data, 1, frame.total() * frame.elemSize(), pipe.get()) !=
            frame.total() * frame.elemSize())
            throw std::runtime_error("ffmpeg stopped reading the film");
    }
    if (pclose(pipe.release()) != 0) // Waits for the encoding.
        throw std::runtime_error("cannot make the film: " + command.str());
}

/// The dash-dot marker of the sample.
Target writeMarker(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder / "patterns");
    cv::imwrite((folder / "patterns" / "marker1.png").string(), dashDotPattern(markerId));
    Target marker = dashDotMarker(markerId, markerSize);
    cv::imwrite((folder / "sheet.png").string(), marker.picture);
    return marker;
}

/// The picture target of the sample: a photograph-like picture of our own.
Target writePicture(const std::filesystem::path& folder)
{
    Target picture{naturalPicture(pictureSeed), pictureWidth, pictureHeight};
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
    std::filesystem::create_directories(folder / "dashdot");
    std::filesystem::create_directories(folder / "picture");
    writeModel(folder / "dashdot");
    writeHopper(folder / "picture" / "hopper.fbx");
    writeFilm(folder / "picture" / "film.webm");
    writeClip(folder / "dashdot.avi", writeMarker(folder / "dashdot"));
    writeClip(folder / "picture.avi", writePicture(folder / "picture"));
    return 0;
} catch (const std::exception& error) {
    std::cerr << "sample_media: " << error.what() << "\n";
    return 1;
}
