/*
 * Loads one model file into a request's scene and aims the request's camera at it. A static
 * initializer registers one shared reader under each listed extension. read() checks the request,
 * reads the model through an archive made of the file's folder, fits the camera with lookAtWhole()
 * and then adds the model to the scene root. The checks that throw come before the camera or the
 * scene root is changed, so a file that holds no scene leaves both as they were.
 */
#include "runtime/SceneFileReader.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "packages/DirArchive.h"
#include "packages/PackReaderRegistry.h"
#include "runtime/ReadArchiveFilesCallback.h"

#include <osg/Camera>
#include <osg/Group>
#include <osgDB/ReadFile>

#include <cmath>
#include <filesystem>
#include <numbers>

namespace nqi {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.SceneFileReader");

constexpr const char* sceneExtensions[] = {"osg", "osgt", "osgb", "osgx", "ive", "fbx", "obj", "3ds", "dae", "ac",
                                           "stl", "ply",  "lwo",  "lws",  "x",   "flt", "3dc", "dxf", "md2", "iv"};

constexpr double defaultFieldOfView = 30; // Degrees, vertically.
constexpr double defaultAspectRatio = 4.0 / 3.0;
constexpr double nearestPlane = 1e-3; // Of the sphere's radius, where the eye would lie inside it.

[[maybe_unused]] const bool registered = [] {
    const auto reader = std::make_shared<SceneFileReader>();
    for (const char* extension : sceneExtensions)
        PackReaderRegistry::instance().registerReader(extension, reader);
    return true;
}();

} // namespace

void SceneFileReader::read(std::istream& stream, const ContentContext& context)
{
    if (!(context.loadFlags & ContentContext::LOAD_SCENE))
        return;
    if (!context.sceneRoot)
        throw ContentException("The request has no scene to show '" + context.sourceName + "' in");
    // The stream only tells whether the file could be opened; the model is read by its path below.
    if (!stream)
        throw ContentException("Cannot read the scene file '" + context.sourceName + "'");

    logger.info() << "Loading scene file " << context.sourceName << "...";
    // The model and the files it names are read as a package's: its folder is the package.
    const std::filesystem::path path = std::filesystem::absolute(context.sourceName);
    // The archive begins at the file's folder, so "/a/b/model.osgt" is asked for as "model.osgt".
    const osg::ref_ptr options = archiveReadOptions(new DirArchive(path.parent_path()));
    const osg::ref_ptr<osg::Node> model = osgDB::readRefNodeFile(path.filename().string(), options);
    if (!model)
        throw ContentException("The scene file '" + context.sourceName + "' holds no scene that can be read");

    if (context.camera)
        lookAtWhole(*context.camera, model->getBound());
    context.sceneRoot->addChild(model);
    logger.info() << "Scene file loaded.";
}

void lookAtWhole(osg::Camera& camera, const osg::BoundingSphere& sphere)
{
    double fieldOfView = defaultFieldOfView;
    double aspectRatio = defaultAspectRatio;
    double zNear = 0;
    double zFar = 0;
    // A field of view of 0 would make the sine below 0 and the distance infinite.
    if (!camera.getProjectionMatrixAsPerspective(fieldOfView, aspectRatio, zNear, zFar) || fieldOfView <= 0) {
        fieldOfView = defaultFieldOfView;
        aspectRatio = defaultAspectRatio;
    }

    // An empty model has an invalid bound and a lone point a radius of 0; a radius of 1 keeps the
    // distance and the planes usable.
    const double radius = sphere.valid() && sphere.radius() > 0 ? sphere.radius() : 1.0;
    const double halfHeight = fieldOfView * std::numbers::pi / 360;
    // The narrower half angle decides. At 30 degrees and 4:3 the halves are 15 and about 19.7
    // degrees, so 15 counts: the eye stands about 3.86 radii away, with the planes at 2.86 and
    // 4.86.
    const double halfAngle = std::min(halfHeight, std::atan(std::tan(halfHeight) * aspectRatio));
    const double distance = radius / std::sin(halfAngle);
    const osg::Vec3d centre = sphere.valid() ? osg::Vec3d(sphere.center()) : osg::Vec3d();

    camera.setViewMatrixAsLookAt(centre + osg::Vec3d(0, 0, distance), centre, {0, 1, 0});
    camera.setProjectionMatrixAsPerspective(fieldOfView, aspectRatio,
                                            std::max(distance - radius, radius * nearestPlane), distance + radius);
}

} // namespace nqi
