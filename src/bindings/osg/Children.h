#pragma once

// A script's changes to the children of a group. They refuse what the library would not survive: a cycle, a
// child of a geode that is no drawable, and a change that pulls the list from under a traversal that is going
// through it.

#include <osg/Group>

namespace nqlua {

/// Whether the node is the ancestor itself or lies anywhere below it.
bool liesWithin(const osg::Node& node, const osg::Node& ancestor);

/// Refuses the running call unless the child, which may be null, can stand in the group.
void admitChild(const osg::Group& group, const osg::Node* child);

/// As admitChild(), for a further child that goes in at the position, or at the end.
void admitNewChild(const osg::Group& group, const osg::Node* child, unsigned position = ~0U);

bool addChild(osg::Group& group, osg::Node* child);
bool insertChild(osg::Group& group, unsigned position, osg::Node* child);
bool replaceChild(osg::Group& group, osg::Node* oldChild, osg::Node* newChild);
bool removeChild(osg::Group& group, const osg::Node* child);

/// The count is cut at the end of the list.
bool removeChildren(osg::Group& group, unsigned position, unsigned count);

} // namespace nqlua
