#pragma once

#include "runtime/Window.h"

#include <osgViewer/Viewer>

namespace nqi {

/// The scene library's viewer that draws into the application's window, with the settings the system relies on,
/// and the root group under which everything shown is placed; a traversal of that root is not disturbed by what it
/// runs taking children out. For the render thread.
class Viewer {
public:
    /// Without a viewer it makes one: single-threaded, no key ends it, opaque black background, projection used as
    /// given, and the realize operation that measures the OpenGL context. It is not realized here. The window is
    /// not owned and may be null.
    explicit Viewer(Window* window, osgViewer::Viewer* viewer = nullptr);
    virtual ~Viewer();

    osgViewer::Viewer* getViewer() const { return viewer_.get(); }
    Window* getWindow() const { return window_; }
    osg::Group* getSceneRoot() const { return root_.get(); }

private:
    Window* window_;
    osg::ref_ptr<osgViewer::Viewer> viewer_;
    osg::ref_ptr<osg::Group> root_;
};

} // namespace nqi
