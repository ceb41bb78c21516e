#pragma once

#include <osg/Group>

#include <utility>
#include <vector>

namespace osg {
class Camera;
}

namespace osgViewer {
class View;
}

namespace nqlua {
class Error;
}

namespace nqi {

/// A group whose traversals go over the children it had when they began, each held for the while: what a traversal
/// runs (a package's scripts above all) may take any of them out, its package's own node included. A script's error
/// in an event, update or cull traversal of a child ends that child's traversal alone, with a record, so that the
/// other children, and the view's own event handlers after them, still have theirs; a cull traversal's visitor is put
/// back as it was before the child, so that the rest of the scene is drawn. The scene's root and the package's roots
/// are such groups. Used on the thread that traverses the scene.
class GuardedGroup : public osg::Group {
public:
    void traverse(osg::NodeVisitor& visitor) override;
};

/// The callbacks of one kind of a view's cameras, its own and its slaves', each held while it lives in a callback that
/// ends a script's error in it as a guarded group ends a child's: with a record, the visitor put back as it was, and
/// the traversal going on after it, so that the view's event handlers, its manipulator and the scene's drawing still
/// have their turns. Made around a traversal of the view; it gives each camera its own callback back. Used on the
/// thread that traverses the scene.
class GuardedCameraCallbacks {
public:
    enum Kind { EVENT, UPDATE, CULL };

    GuardedCameraCallbacks(osgViewer::View& view, Kind kind);
    ~GuardedCameraCallbacks();
    GuardedCameraCallbacks(const GuardedCameraCallbacks&) = delete;
    GuardedCameraCallbacks& operator=(const GuardedCameraCallbacks&) = delete;

private:
    Kind kind_;
    /// Each camera whose callback is held, and the callback that holds it.
    std::vector<std::pair<osg::ref_ptr<osg::Camera>, osg::ref_ptr<osg::Callback>>> held_;
};

/// Records a script's error that left a traversal: the function that failed, its file and line, and the message.
/// Repeats are throttled by the function.
void reportTraversalFailure(const char* traversal, const nqlua::Error& error);

} // namespace nqi
