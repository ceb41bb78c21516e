#pragma once

#include <osg/Group>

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

/// Records a script's error that left a traversal: the function that failed, its file and line, and the message.
/// Repeats are throttled by the function.
void reportTraversalFailure(const char* traversal, const nqlua::Error& error);

} // namespace nqi
