/*
 * Binds the camera to Lua together with the culling settings it inherits. The settings and the
 * camera's enumerations are declared first, then the camera itself with both transform and culling
 * settings as bases, so a script calls the culling methods directly on a camera. Overloads of the
 * library are told apart by explicit argument lists or lambdas, and attaching an image has a
 * different script name from attaching a texture. Two getters break a matrix down into several
 * values instead of returning it whole.
 */
#include "bindings/osg/Declarations.h"
#include "bindings/osg/Math.h"

#include <osg/Camera>

namespace nqlua {
namespace {

using osg::Camera;
using osg::CullSettings;
using osg::Matrixd;
using osg::Vec3f;
using Buffer = Camera::BufferComponent;
using Target = Camera::RenderTargetImplementation;

/// Eye, centre, up, and the distance from the eye at which the centre was put.
std::tuple<Vec3f, Vec3f, Vec3f, float> lookAtOf(const Camera& self)
{
    // A view matrix holds the direction of view but not how far away the target was, so a distance
    // has to be chosen. A camera set with eye (0, 0, 10) and centre (0, 0, 0) reads back with
    // centre (0, 0, 9).
    constexpr float lookDistance = 1;
    Vec3f eye, center, up;
    // The up vector that comes back is perpendicular to the direction of view, so it can differ
    // from the one passed to setViewMatrixAsLookAt.
    self.getViewMatrixAsLookAt(eye, center, up, lookDistance);
    return {eye, center, up, lookDistance};
}

// With DO_NOT_COMPUTE_NEAR_FAR the near and far planes of the script's projection matrix stay in
// force; in the computing modes the cull traversal fits them to what it finds in the scene.
void declareCullSettings(LibraryIndex& index)
{
    // clang-format off
    Enum<CullSettings::ComputeNearFarMode>(index, "osg.CullSettings.ComputeNearFarMode")
        .value("DO_NOT_COMPUTE_NEAR_FAR", CullSettings::DO_NOT_COMPUTE_NEAR_FAR)
        .value("COMPUTE_NEAR_FAR_USING_BOUNDING_VOLUMES", CullSettings::COMPUTE_NEAR_FAR_USING_BOUNDING_VOLUMES)
        .value("COMPUTE_NEAR_FAR_USING_PRIMITIVES", CullSettings::COMPUTE_NEAR_FAR_USING_PRIMITIVES)
        .value("COMPUTE_NEAR_USING_PRIMITIVES", CullSettings::COMPUTE_NEAR_USING_PRIMITIVES);

    // These values are bits, and some names stand for combinations. VIEW_FRUSTUM_CULLING joins the
    // sides (1), the near plane (2) and the far plane (4) into 7. DEFAULT_CULLING leaves out the
    // near and far planes: 1 + 8 + 16 + 32 = 57.
    Enum<CullSettings::CullingModeValues>(index, "osg.CullSettings.CullingModeValues")
        .value("NO_CULLING", CullSettings::NO_CULLING)
        .value("VIEW_FRUSTUM_SIDES_CULLING", CullSettings::VIEW_FRUSTUM_SIDES_CULLING)
        .value("NEAR_PLANE_CULLING", CullSettings::NEAR_PLANE_CULLING)
        .value("FAR_PLANE_CULLING", CullSettings::FAR_PLANE_CULLING)
        .value("VIEW_FRUSTUM_CULLING", CullSettings::VIEW_FRUSTUM_CULLING)
        .value("SMALL_FEATURE_CULLING", CullSettings::SMALL_FEATURE_CULLING)
        .value("SHADOW_OCCLUSION_CULLING", CullSettings::SHADOW_OCCLUSION_CULLING)
        .value("CLUSTER_CULLING", CullSettings::CLUSTER_CULLING)
        .value("DEFAULT_CULLING", CullSettings::DEFAULT_CULLING)
        .value("ENABLE_ALL_CULLING", CullSettings::ENABLE_ALL_CULLING);

    // The culling mode crosses as an unsigned number because a combination of bits need not match
    // any one enumerator. The cull mask is compared with node masks: a mask of 6 lets through a
    // node with mask 2 and skips one with mask 1, along with its subgraph. No constructor is
    // declared, so scripts reach these settings through a camera.
    Class<CullSettings>(index, "osg.CullSettings")
        .method("getComputeNearFarMode", &CullSettings::getComputeNearFarMode)
        .method("setComputeNearFarMode", &CullSettings::setComputeNearFarMode, "mv")
        .method("getCullMask", &CullSettings::getCullMask)
        .method("setCullMask", &CullSettings::setCullMask, "mask")
        .method<unsigned()>("getCullingMode", &CullSettings::getCullingMode)
        .method<void(unsigned)>("setCullingMode", &CullSettings::setCullingMode, "mode");
    // clang-format on
}

// A component is the key under which the camera stores an attachment, so a second texture on the
// same component replaces the first, and detach removes the whole entry.
void declareCameraEnums(LibraryIndex& index)
{
    // clang-format off
    Enum<Buffer>(index, "osg.Camera.BufferComponent")
        .value("DEPTH_BUFFER", Camera::DEPTH_BUFFER)
        .value("STENCIL_BUFFER", Camera::STENCIL_BUFFER)
        .value("PACKED_DEPTH_STENCIL_BUFFER", Camera::PACKED_DEPTH_STENCIL_BUFFER)
        .value("COLOR_BUFFER", Camera::COLOR_BUFFER)
        .value("COLOR_BUFFER0", Camera::COLOR_BUFFER0)
        .value("COLOR_BUFFER1", Camera::COLOR_BUFFER1)
        .value("COLOR_BUFFER2", Camera::COLOR_BUFFER2)
        .value("COLOR_BUFFER3", Camera::COLOR_BUFFER3)
        .value("COLOR_BUFFER4", Camera::COLOR_BUFFER4)
        .value("COLOR_BUFFER5", Camera::COLOR_BUFFER5)
        .value("COLOR_BUFFER6", Camera::COLOR_BUFFER6)
        .value("COLOR_BUFFER7", Camera::COLOR_BUFFER7)
        .value("COLOR_BUFFER8", Camera::COLOR_BUFFER8)
        .value("COLOR_BUFFER9", Camera::COLOR_BUFFER9)
        .value("COLOR_BUFFER10", Camera::COLOR_BUFFER10)
        .value("COLOR_BUFFER11", Camera::COLOR_BUFFER11)
        .value("COLOR_BUFFER12", Camera::COLOR_BUFFER12)
        .value("COLOR_BUFFER13", Camera::COLOR_BUFFER13)
        .value("COLOR_BUFFER14", Camera::COLOR_BUFFER14)
        .value("COLOR_BUFFER15", Camera::COLOR_BUFFER15);

    // PRE_RENDER cameras draw before the enclosing stage and POST_RENDER ones after it, lower
    // order numbers first within each group; NESTED_RENDER draws as part of that stage.
    Enum<Camera::RenderOrder>(index, "osg.Camera.RenderOrder")
        .value("PRE_RENDER", Camera::PRE_RENDER)
        .value("NESTED_RENDER", Camera::NESTED_RENDER)
        .value("POST_RENDER", Camera::POST_RENDER);

    // The order of these values matters to the library. Setting an implementation alone picks the
    // next one as fallback, for example PIXEL_BUFFER_RTT after FRAME_BUFFER_OBJECT. A fallback
    // given explicitly has to come later in the order than the implementation, or the library
    // ignores it and picks its own.
    Enum<Target>(index, "osg.Camera.RenderTargetImplementation")
        .value("FRAME_BUFFER_OBJECT", Camera::FRAME_BUFFER_OBJECT)
        .value("PIXEL_BUFFER_RTT", Camera::PIXEL_BUFFER_RTT)
        .value("PIXEL_BUFFER", Camera::PIXEL_BUFFER)
        .value("FRAME_BUFFER", Camera::FRAME_BUFFER)
        .value("SEPARATE_WINDOW", Camera::SEPARATE_WINDOW);
    // clang-format on
}

} // namespace

// Several methods depend on earlier calls. The camera counts as rendering to texture as soon as
// anything is attached, an image included. The viewport is null until one is set; the four-number
// setter creates it or changes the existing one. The projection setters each replace the whole
// matrix, so the last call wins, and the perspective one takes its vertical angle in degrees and
// its ratio as width over height.
void declareCameras(LibraryIndex& index)
{
    // Declares the base class ahead of the camera that names it in its list of bases.
    declareCullSettings(index);
    declareCameraEnums(index);

    // clang-format off
    Class<Camera, Bases<osg::Transform, CullSettings>>(index, "osg.Camera")
        .constructor<>()
        .method("attach", [](Camera& self, Buffer buffer, osg::Texture* texture) { self.attach(buffer, texture); }, "buffer", "texture")
        .method<void(Buffer, osg::Texture*, unsigned, int, bool, unsigned, unsigned)>(
            "attach", overload<Buffer, osg::Texture*, unsigned, unsigned, bool, unsigned, unsigned>(&Camera::attach),
            "buffer", "texture", "level", "face", "mipMapGeneration", "multisampleSamples", "multisampleColorSamples")
        .method("attachImage", [](Camera& self, Buffer buffer, osg::Image* image) { self.attach(buffer, image); }, "buffer", "image")
        .method("attachImage", overload<Buffer, osg::Image*, unsigned, unsigned>(&Camera::attach),
                "buffer", "image", "multisampleSamples", "multisampleColorSamples")
        .method("detach", &Camera::detach, "buffer")
        .method("isRenderToTextureCamera", &Camera::isRenderToTextureCamera)
        .method("getAllowEventFocus", &Camera::getAllowEventFocus)
        .method("setAllowEventFocus", &Camera::setAllowEventFocus, "allow")
        .method("getClearAccum", &Camera::getClearAccum)
        .method("setClearAccum", &Camera::setClearAccum, "color")
        .method("getClearColor", &Camera::getClearColor)
        .method("setClearColor", &Camera::setClearColor, "color")
        .method("getClearDepth", &Camera::getClearDepth)
        .method("setClearDepth", &Camera::setClearDepth, "depth")
        .method("getClearMask", &Camera::getClearMask)
        .method("setClearMask", &Camera::setClearMask, "mask")
        .method("getClearStencil", &Camera::getClearStencil)
        .method("setClearStencil", &Camera::setClearStencil, "depth")
        .method("setColorMask", overload<bool, bool, bool, bool>(&Camera::setColorMask), "r", "g", "b", "a")
        .method("getGraphicsContext", &Camera::getGraphicsContext)
        .method("setGraphicsContext", &Camera::setGraphicsContext, "ctx")
        .method("getProjectionMatrix", &Camera::getProjectionMatrix)
        .method("getProjectionMatrixAsPerspective", [](const Camera& self) { return perspectiveOf(self.getProjectionMatrix()); }).listed<>()
        .method("setProjectionMatrix", overload<const Matrixd&>(&Camera::setProjectionMatrix), "projmat")
        .method("setProjectionMatrixAsFrustum", &Camera::setProjectionMatrixAsFrustum, "left", "right", "bottom", "top", "zNear", "zFar")
        .method("setProjectionMatrixAsOrtho", &Camera::setProjectionMatrixAsOrtho, "left", "right", "bottom", "top", "zNear", "zFar")
        .method("setProjectionMatrixAsOrtho2D", &Camera::setProjectionMatrixAsOrtho2D, "left", "right", "bottom", "top")
        .method("setProjectionMatrixAsPerspective", &Camera::setProjectionMatrixAsPerspective, "fovy", "ratio", "zNear", "zFar")
        .method("getRenderOrder", &Camera::getRenderOrder)
        .method("getRenderOrderNum", &Camera::getRenderOrderNum)
        .method("setRenderOrder", &Camera::setRenderOrder, "order", "orderNum")
        .method("getRenderTargetFallback", &Camera::getRenderTargetFallback)
        .method("getRenderTargetImplementation", &Camera::getRenderTargetImplementation)
        .method("setRenderTargetImplementation", overload<Target>(&Camera::setRenderTargetImplementation), "impl")
        .method("setRenderTargetImplementation", overload<Target, Target>(&Camera::setRenderTargetImplementation), "impl", "fallback")
        .method("getViewMatrix", &Camera::getViewMatrix)
        .method("getViewMatrixAsLookAt", lookAtOf).listed<>()
        .method("setViewMatrix", overload<const Matrixd&>(&Camera::setViewMatrix), "viewmat")
        .method("setViewMatrixAsLookAt", &Camera::setViewMatrixAsLookAt, "eye", "center", "up")
        .method("getViewport", &Camera::getViewport)
        .method("setViewport", overload<int, int, int, int>(&Camera::setViewport), "x", "y", "width", "height");
    // clang-format on
}

} // namespace nqlua
