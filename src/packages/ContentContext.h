#pragma once

#include <memory>
#include <string>

namespace osg {
class Camera;
class Group;
} // namespace osg

namespace nqar {
class VideoInput;
}

namespace nqi {

class ContentRegistry;
class Viewer;

namespace LuaInterfaces {
class Platform;
}

/// A request to load a package, passed from the shell through the pack readers to the content reader. It owns nothing
/// but the opened camera.
struct ContentContext {
    enum LoadFlags { LOAD_SCENE = 2, LOAD_ALL = 3 };
    enum CameraFlags { CAMERA_USE_VIEWER = 1, CAMERA_USE_EXTERNAL = 2 };

    /// The text after its last '.' chooses the pack reader: "show.nqa", "some/folder.:dir:", ".:res:".
    std::string sourceName;
    std::string url;

    Viewer* viewer = nullptr;
    osg::Group* sceneRoot = nullptr;
    LuaInterfaces::Platform* platform = nullptr;

    /// The video camera, as an index into the video server's list; -1 for none.
    int camera_index = -1;

    /// Keeps that camera open during the load. Its deleter drops the input's own count, so that this folder need not
    /// know the type.
    std::shared_ptr<nqar::VideoInput> camera_ptr;

    int loadFlags = LOAD_ALL;

    /// Null stands for the process-wide registry.
    ContentRegistry* contentRegistry = nullptr;

    int cameraFlags = CAMERA_USE_VIEWER;

    /// The scene's camera that the package drives; may stay null.
    osg::Camera* camera = nullptr;
};

} // namespace nqi
