/*
 * Turns the camera or light attribute of an FBX node into an osg::CameraView or an
 * osg::LightSource. Both readers fail with ERROR_IN_READING_FILE when the node has no attribute of
 * the matching subclass, and otherwise build the object from the properties they find. The light
 * counter belongs to the caller and gives each light read with it a number of its own.
 */
#include "plugins/fbx/FbxSceneReader.h"

#include <osg/CameraView>
#include <osg/LightSource>
#include <osg/Notify>

namespace pluginfbx {
namespace {

constexpr int APERTURE_HORIZONTAL = 1;
constexpr int APERTURE_VERTICAL = 2;
constexpr int LIGHT_DIRECTIONAL = 1;
constexpr int LIGHT_SPOT = 2;
constexpr int DECAY_LINEAR = 1;
constexpr int DECAY_QUADRATIC = 2;
constexpr int DECAY_CUBIC = 3;
/// The smallest inner angle of a spot, which holds its exponent at about 128.
constexpr float SMALLEST_INNER_ANGLE = 0.467532f;
// An intensity of 100 leaves the colour unchanged, and 50 halves it.
constexpr double INTENSITY_SCALE = 0.01;

// Null also for an attribute of another kind or subclass, so the readers need a single test.
const fbxfile::Object* attributeOf(const FbxNode& node, const char* subclass)
{
    const fbxfile::Object* attribute = nodeAttribute(node);
    return attribute && attribute->kind == "NodeAttribute" && attribute->subclass == subclass ? attribute : nullptr;
}

} // namespace

ReadResult readFbxCamera(FbxSceneReader&, FbxNode& node)
{
    const fbxfile::Object* camera = attributeOf(node, "Camera");
    if (!camera)
        return ReadResult(ReadResult::ERROR_IN_READING_FILE);
    osg::ref_ptr view = new osg::CameraView;
    // Absent properties keep the defaults of osg::CameraView.
    if (camera->has("FieldOfView"))
        view->setFieldOfView(camera->number("FieldOfView"));
    if (camera->has("FocalLength"))
        view->setFocalLength(camera->number("FocalLength"));
    if (camera->has("ApertureMode")) {
        const int64_t mode = camera->integer("ApertureMode");
        if (mode == APERTURE_HORIZONTAL)
            view->setFieldOfViewMode(osg::CameraView::HORIZONTAL);
        else if (mode == APERTURE_VERTICAL)
            view->setFieldOfViewMode(osg::CameraView::VERTICAL);
        else
            OSG_WARN << "readFbxCamera: Unsupported Camera aperture mode." << std::endl;
    }
    return ReadResult(view.get(), ReadResult::FILE_LOADED);
}

ReadResult readFbxLight(FbxSceneReader&, FbxNode& node, int& lightCount)
{
    const fbxfile::Object* attribute = attributeOf(node, "Light");
    if (!attribute)
        return ReadResult(ReadResult::ERROR_IN_READING_FILE);
    // Counting after the attribute test keeps a failed node from using up a light number.
    osg::ref_ptr light = new osg::Light(lightCount++);
    osg::ref_ptr source = new osg::LightSource;
    source->setLight(light.get());

    // A missing type counts as 0, which gives a light with a position and no cone.
    const int64_t type = attribute->has("LightType") ? attribute->integer("LightType") : 0;
    light->setPosition(osg::Vec4(0, 0, 0, type == LIGHT_DIRECTIONAL ? 0.0f : 1.0f));
    light->setDirection(osg::Vec3(0, 1, 0));
    if (type == LIGHT_SPOT) {
        light->setSpotCutoff(static_cast<float>(attribute->number("OuterAngle")));
        // A narrower inner angle gives a higher exponent: 45 degrees give (4 - 1) / 3 = 1. The
        // lower bound also keeps an angle of 0 from dividing by zero.
        const float inner = std::max(static_cast<float>(attribute->number("InnerAngle")), SMALLEST_INNER_ANGLE);
        light->setSpotExponent((180.0f / inner - 1.0f) / 3.0f);
    }
    if (attribute->has("DecayType") && attribute->has("DecayStart")) {
        const int64_t decay = attribute->integer("DecayType");
        const auto start = static_cast<float>(attribute->number("DecayStart"));
        // osg::Light has no cubic term, so cubic decay shares the quadratic one.
        if (decay == DECAY_LINEAR)
            light->setLinearAttenuation(start);
        else if (decay == DECAY_QUADRATIC || decay == DECAY_CUBIC)
            light->setQuadraticAttenuation(start);
    }
    osg::Vec3d colour = vectorProperty(*attribute, "Color", {1, 1, 1});
    if (attribute->has("Intensity"))
        colour *= attribute->number("Intensity") * INTENSITY_SCALE;
    // The shadow colour becomes the ambient term and is not scaled by the intensity.
    const osg::Vec3d shadow = vectorProperty(*attribute, "ShadowColor", {0, 0, 0});
    light->setDiffuse(osg::Vec4(osg::Vec3(colour), 1.0f));
    light->setSpecular(osg::Vec4(osg::Vec3(colour), 1.0f));
    light->setAmbient(osg::Vec4(osg::Vec3(shadow), 1.0f));
    return ReadResult(source.get(), ReadResult::FILE_LOADED);
}

} // namespace pluginfbx
