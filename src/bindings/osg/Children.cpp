/*
 * Changes the children of a group for a script, refusing each change that the checks do not admit
 * before the library sees it. What goes in passes admitChild(), and admitNewChild() too where it
 * makes the list longer; what goes out passes admitRemoval(). The last two ask Visit::positionIn()
 * whether a traversal stands in this very group, and where. Children on their way out are handed
 * to Visit::retain() while the group still holds them. The positions of a billboard are moved
 * along with its children.
 */
#include "bindings/osg/Children.h"

#include "bindings/osg/Visit.h"
#include "lua/Error.h"

#include <osg/Billboard>
#include <osg/LOD>

#include <unordered_set>

namespace nqlua {
namespace {

constexpr const char* traversalGoesOn = "the running traversal of the children could not go on";

// Derived only to name the protected list: the member pointer taken through it belongs to
// osg::Group, so it reads any group without a cast.
struct GroupAccess : osg::Group {
    static const osg::NodeList& children(const Group& group) { return group.*&GroupAccess::_children; }
};

/// A billboard draws each child at a position, but keeps the list of those only for calls that name drawables.
osg::Billboard::PositionList* positionsOf(osg::Group& group)
{
    auto* billboard = dynamic_cast<osg::Billboard*>(&group);
    return billboard ? &billboard->getPositionList() : nullptr;
}

// Lets everything pass unless a traversal stands in the group. Then the visited place must still
// hold a child afterwards, so that the step onwards reaches the end at most. With the visit at 1
// of 4 children, taking two from position 1 leaves 2 > 1 and passes; taking three leaves 1 and is
// refused. An LOD reads its number of children once, before its loop, so it may not shrink at all.
// The count must not exceed the number of children, or the unsigned difference wraps.
void admitRemoval(const osg::Group& group, unsigned position, unsigned count)
{
    if (const auto visited = Visit::positionIn(group)) {
        const bool countsOnlyOnce = dynamic_cast<const osg::LOD*>(&group) != nullptr;
        require(!countsOnlyOnce && position >= *visited && group.getNumChildren() - count > *visited, traversalGoesOn);
    }
}

} // namespace

// Climbs from the node through its parents instead of searching everything below the ancestor.
bool liesWithin(const osg::Node& node, const osg::Node& ancestor)
{
    // Nothing lies below a node without children, which spares the climb for every leaf that is
    // added.
    if (!ancestor.asGroup() || ancestor.asGroup()->getNumChildren() == 0)
        return &node == &ancestor;
    // A node with several parents can be reached by several paths; its parents are followed the
    // first time only.
    std::unordered_set<const osg::Node*> seen;
    for (std::vector pending{&node}; !pending.empty();) {
        const osg::Node* next = pending.back();
        pending.pop_back();
        if (next == &ancestor)
            return true;
        if (seen.insert(next).second)
            pending.insert(pending.end(), next->getParents().begin(), next->getParents().end());
    }
    return false;
}

void admitChild(const osg::Group& group, const osg::Node* child)
{
    if (!child)
        return;
    // A group given to itself is refused here as well, since a node lies within itself.
    require(!liesWithin(group, *child), "the child contains the group");
    // A geode, however a script reaches it, holds drawables only: the intersectors take each child for one.
    require(child->asDrawable() || !group.asGeode(), "the child of a geode is not a drawable");
}

// An insertion at or before the visited place would shift the visited child onwards, and one
// without spare capacity would move the whole list to new memory. A list of 3 with room for 4
// takes one more during a traversal; a full list of 4 takes none. The default position lies behind
// any visited one, which leaves only the capacity to decide.
void admitNewChild(const osg::Group& group, const osg::Node* child, unsigned position)
{
    admitChild(group, child);
    if (const auto visited = Visit::positionIn(group); visited && child) {
        const osg::NodeList& children = GroupAccess::children(group);
        require(position > *visited && children.size() < children.capacity(), traversalGoesOn);
    }
}

// A billboard goes by way of insertChild(), so that the new child gets a position too.
bool addChild(osg::Group& group, osg::Node* child)
{
    admitNewChild(group, child);
    return positionsOf(group) ? insertChild(group, group.getNumChildren(), child) : group.addChild(child);
}

bool insertChild(osg::Group& group, unsigned position, osg::Node* child)
{
    // Lists that run beside the children, such as the values of a switch, may be the longer ones.
    position = std::min(position, group.getNumChildren());
    admitNewChild(group, child, position);
    if (!group.insertChild(position, child))
        return false;
    // Done only once the child is in, so a failed insertion leaves both lists as they were. The
    // new position is the origin.
    if (auto* positions = positionsOf(group); positions && position <= positions->size())
        positions->emplace(positions->begin() + position);
    return true;
}

// Needs no look at the traversal's place: the list keeps its length and its memory, and only one
// entry changes. A null or foreign old child ends in false before it is dereferenced.
bool replaceChild(osg::Group& group, osg::Node* oldChild, osg::Node* newChild)
{
    if (!newChild || !group.containsNode(oldChild))
        return false;
    admitChild(group, newChild);
    Visit::retain(*oldChild);
    return group.replaceChild(oldChild, newChild);
}

// For a node that is not a child, the index is the number of children, which removeChildren()
// answers with false.
bool removeChild(osg::Group& group, const osg::Node* child)
{
    return removeChildren(group, group.getChildIndex(child), 1);
}

bool removeChildren(osg::Group& group, unsigned position, unsigned count)
{
    if (position >= group.getNumChildren() || count == 0)
        return false;
    // Cut by subtraction, as position + count could wrap for a huge count. From position 3 of 5
    // children, a count of 10 becomes 2.
    count = std::min(count, group.getNumChildren() - position);
    admitRemoval(group, position, count);
    for (unsigned i = position; i < position + count; ++i)
        Visit::retain(*group.getChild(i));
    if (auto* positions = positionsOf(group); positions && position + count <= positions->size())
        positions->erase(positions->begin() + position, positions->begin() + position + count);
    return group.removeChildren(position, count);
}

} // namespace nqlua
