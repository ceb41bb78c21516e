/*
 * Tracks which traversals the current thread is inside, so that node paths can be restored and
 * graph changes can take running traversals into account. Visits form a stack, linked from
 * innermost through outer_, and their entry paths lie end to end in savedPaths. Constructor and
 * destructor must therefore run in strictly nested order on one thread.
 */
#include "bindings/osg/Visit.h"

#include <osg/Group>

#include <algorithm>

namespace nqlua {
namespace {

// Null while no visit with a visitor is running. A raw pointer suffices because visits cannot be
// copied and byScript returns its visit without moving it.
thread_local Visit* innermost = nullptr;
thread_local std::vector<osg::ref_ptr<const osg::Node>> retained;
/// The paths of the thread's visits at their entries, outermost first.
thread_local osg::NodePath savedPaths;

/// The last position for a child that stands at several, or at none any more.
unsigned positionOf(const osg::Node* child, const osg::Group& group)
{
    // With children A, B, A the result is 1 for B, 2 for A because it occurs twice, and 2 for a
    // node that is absent. An empty group gives 0, as the maximum with 1 keeps the subtraction
    // from wrapping.
    unsigned position = 0;
    unsigned occurrences = 0;
    for (unsigned i = 0; i < group.getNumChildren(); ++i) {
        if (group.getChild(i) == child) {
            position = i;
            ++occurrences;
        }
    }
    return occurrences == 1 ? position : std::max(group.getNumChildren(), 1U) - 1;
}

} // namespace

// A visit with a null visitor never joins the stack, and its destructor returns early to match.
Visit::Visit(osg::NodeVisitor* visitor, const osg::Node* parent) : visitor_(visitor), parent_(parent), outer_(innermost)
{
    if (!visitor_)
        return;
    const osg::NodePath& path = visitor_->getNodePath();
    savedAt_ = savedPaths.size();
    savedLength_ = path.size();
    savedPaths.insert(savedPaths.end(), path.begin(), path.end());
    innermost = this;
    // This visit is already the innermost here, so nodes on its path count as still in use. The
    // destructor releases nothing, so a retained node can outlast its traversal until the next
    // visit or retain on the thread.
    if (!retained.empty())
        releaseLeftNodes();
}

Visit::~Visit()
{
    if (!visitor_)
        return;
    innermost = outer_;
    osg::NodePath& path = visitor_->getNodePath();
    // After a callback's error the traversal is unwound without popping its nodes, so the path is
    // emptied. If a script started that traversal, its own visit then puts back the path from
    // before. The saved part is cut off last because the comparison still reads it.
    if (endsTraversal_)
        path.clear();
    else if (!std::ranges::equal(path, pathAtEntry()))
        path.assign(pathAtEntry().begin(), pathAtEntry().end());
    savedPaths.resize(savedAt_);
}

// Built anew from an offset and a length on each call, since nested visits can make savedPaths
// reallocate. Do not hold the span across another visit.
std::span<osg::Node* const> Visit::pathAtEntry() const
{
    return {savedPaths.data() + savedAt_, savedLength_};
}

// Each node on a path is a child of the one before it, so the node after the group tells how far
// that loop has come. If nested traversals stand at children 0 and 2 of the group, the result is
// 2.
std::optional<unsigned> Visit::positionIn(const osg::Group& group)
{
    std::optional<unsigned> furthest;
    for (const Visit* visit = innermost; visit; visit = visit->outer_) {
        // An upward traversal loops over no group's children.
        if (visit->visitor_->getTraversalMode() == osg::NodeVisitor::TRAVERSE_PARENTS)
            continue;
        const osg::NodePath& path = visit->visitor_->getNodePath();
        for (std::size_t depth = 0; depth < path.size(); ++depth) {
            // A traversal started by a script does not put its parent on the path. The first node
            // beyond the entry length is then the parent's child, although the entry before it is
            // some other node or absent.
            const bool startedHere = visit->parent_ == &group && depth == visit->savedLength_;
            if (startedHere || (depth > 0 && path[depth - 1] == &group))
                furthest = std::max(furthest.value_or(0), positionOf(path[depth], group));
        }
    }
    return furthest;
}

// A node on no running path is not held at all. The same node may be listed twice, which costs
// only an extra reference.
void Visit::retain(const osg::Node& node)
{
    releaseLeftNodes();
    if (isInside(node))
        retained.emplace_back(&node);
}

bool Visit::isInside(const osg::Node& node)
{
    for (const Visit* visit = innermost; visit; visit = visit->outer_)
        if (std::ranges::count(visit->visitor_->getNodePath(), &node) > 0)
            return true;
    return false;
}

void Visit::releaseLeftNodes()
{
    std::erase_if(retained, [](const auto& node) { return !isInside(*node); });
}

} // namespace nqlua
