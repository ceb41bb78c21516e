/*
 * Opens the scene graph's nodes, groups and geodes to scripts. Plain getters go straight to the
 * library, while calls that change children, chain callbacks or start a traversal pass through the
 * functions here or those for children. Indices are tested before the library sees them. A script
 * sees a geode as a kind of node but not as a group, although the library can treat it as one.
 */
#include "bindings/osg/Children.h"
#include "bindings/osg/Declarations.h"
#include "bindings/osg/Visit.h"

#include <osg/Geode>
#include <osg/Switch>
#include <osg/Transform>

namespace nqlua {
namespace {

using osg::Drawable;
using osg::Geode;
using osg::Group;
using osg::Node;

// With no bit set, no traversal mask matches the node.
constexpr Node::NodeMask hidden = 0;
// Sets all bits, so show does not bring back an earlier mask: a node with mask 3 that is hidden
// and shown again has 4294967295. isVisible holds for any mask other than 0.
constexpr Node::NodeMask shown = ~hidden;

void accept(Node& self, osg::NodeVisitor& nv)
{
    // The object needs a name so that it lives until the traversal below has ended; a temporary
    // would be gone before it began.
    const auto visit = Visit::byScript(&nv);
    self.accept(nv);
}

const osg::Callback* endOfChain(const osg::Callback* callback)
{
    // Follows the nested callbacks to the last one, or gives null for an empty chain. A chain that
    // closed into a loop would keep this from ending.
    while (callback && callback->getNestedCallback())
        callback = callback->getNestedCallback();
    return callback;
}

/// Adds nothing where the two chains have a callback in common, as joining them would close a loop.
template <osg::Callback* (Node::*get)(), void (Node::*add)(osg::Callback*)>
void addCallback(Node& self, osg::Callback* nc)
{
    // A callback has one nested callback, so chains that meet anywhere also share their end. If A
    // leads to C and B leads to C, adding A to a node that holds B does nothing. A node without
    // callbacks has a null end, which differs from that of any real callback.
    if (endOfChain(nc) != endOfChain((self.*get)()))
        (self.*add)(nc);
}

bool removeChildAt(Group& self, unsigned index)
{
    require(index <= self.getNumChildren(), "index is above self:getNumChildren()");
    return removeChildren(self, index, 1);
}

bool removeChildRange(Group& self, unsigned index, unsigned numChild)
{
    // The sum is taken in 64 bits, since 4294967295 + 2 would wrap to 1 in 32 bits and pass. Of
    // five children, 3 + 2 is accepted and 3 + 3 refused.
    require(std::uint64_t{index} + numChild <= self.getNumChildren(), "index + numChild is above self:getNumChildren()");
    return removeChildren(self, index, numChild);
}

/// "cast" keeps a geode out of osg.Group, where asGroup hands it on.
bool isNoGeode(const Group& group)
{
    // Used by castableIf below.
    return !group.asGeode();
}

bool addDrawable(Geode& self, Drawable* drawable)
{
    // Drawables are children to the library, so they meet the admission test for children before
    // the geode changes.
    admitNewChild(self, drawable);
    return self.addDrawable(drawable);
}

Drawable* getDrawable(Geode& self, unsigned index)
{
    // A geode without drawables refuses any index, as its count is 0.
    require(index < self.getNumDrawables(), "i is not below self:getNumDrawables()");
    return self.getDrawable(index);
}

} // namespace

// For callbacks, set replaces the whole chain, add joins a chain to it, and remove takes one
// callback out. getStateSet may give null where getOrCreateStateSet makes a state set. Node has no
// constructor here.
void declareNodes(LibraryIndex& index)
{
    // clang-format off
    Class<Node, Bases<osg::Object>>(index, "osg.Node")
        .method("accept", accept, "nv")
        .method("asGeode", &Node::asGeode)
        .method("asGroup", overload<>(&Node::asGroup))
        .method("asSwitch", &Node::asSwitch)
        .method("asTransform", &Node::asTransform)
        .method("name", &Node::getName)
        .method("getBound", &Node::getBound)
        .method("getCullingActive", &Node::getCullingActive)
        .method("setCullingActive", &Node::setCullingActive, "active")
        .method("getNodeMask", &Node::getNodeMask)
        .method("setNodeMask", &Node::setNodeMask, "mask")
        .method("hide", [](Node& self) { self.setNodeMask(hidden); })
        .method("show", [](Node& self) { self.setNodeMask(shown); })
        .method("isVisible", [](const Node& self) { return self.getNodeMask() != hidden; })
        .method("getNumParents", &Node::getNumParents)
        .method("getParent", &Node::getParent, "i")
        .index(" i < self->getNumParents() ", &Node::getNumParents)
        .method("getStateSet", &Node::getStateSet)
        .method("getOrCreateStateSet", &Node::getOrCreateStateSet)
        .method("setStateSet", [](Node& self, osg::StateSet* ss) { self.setStateSet(ss); }, "ss")
        .method("removeStateSet", [](Node& self) { self.setStateSet(nullptr); })
        .method("getCullCallback", &Node::getCullCallback)
        .method("setCullCallback", [](Node& self, osg::Callback* nc) { self.setCullCallback(nc); }, "nc")
        .method("addCullCallback", addCallback<&Node::getCullCallback, &Node::addCullCallback>, "nc")
        .method("removeCullCallback", [](Node& self, osg::Callback* nc) { self.removeCullCallback(nc); }, "nc")
        .method("getEventCallback", &Node::getEventCallback)
        .method("setEventCallback", [](Node& self, osg::Callback* nc) { self.setEventCallback(nc); }, "nc")
        .method("addEventCallback", addCallback<&Node::getEventCallback, &Node::addEventCallback>, "nc")
        .method("removeEventCallback", [](Node& self, osg::Callback* nc) { self.removeEventCallback(nc); }, "nc")
        .method("getUpdateCallback", &Node::getUpdateCallback)
        .method("setUpdateCallback", [](Node& self, osg::Callback* nc) { self.setUpdateCallback(nc); }, "nc")
        .method("addUpdateCallback", addCallback<&Node::getUpdateCallback, &Node::addUpdateCallback>, "nc")
        .method("removeUpdateCallback", [](Node& self, osg::Callback* nc) { self.removeUpdateCallback(nc); }, "nc");

    // removeChild takes either a node or an index, while removeChildren takes a range.
    Class<Group, Bases<Node>>(index, "osg.Group")
        .castableIf<isNoGeode>()
        .constructor<>()
        .method("getNumChildren", &Group::getNumChildren)
        .method("getChild", &Group::getChild, "i")
        .index(" i < self->getNumChildren() ", &Group::getNumChildren)
        .method("addChild", addChild, "child")
        .method("insertChild", insertChild, "index", "child")
        .method("replaceChild", replaceChild, "orig", "newChild")
        .method("removeChild", removeChild, "child")
        .method("removeChild", removeChildAt, "index")
        .method("removeChildren", removeChildRange, "index", "numChild");

    // removeDrawable shares removeChild with groups; the spelled-out signature narrows its
    // argument to a Drawable.
    Class<Geode, Bases<Node>>(index, "osg.Geode")
        .constructor<>()
        .method("getNumDrawables", &Geode::getNumDrawables)
        .method("getDrawable", getDrawable, "index")
        .method("addDrawable", addDrawable, "drawable")
        .method<bool(Drawable*)>("removeDrawable", removeChild, "drawable");
    // clang-format on
}

} // namespace nqlua
