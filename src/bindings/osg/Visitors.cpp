/*
 * Lets scripts create node visitors with a handler per node kind, start traversals and compute
 * bounds. OSG dispatches a node to the apply() overload of its kind; LuaNodeVisitor runs the
 * handler stored for that kind and passes the node on to OSG's default, which leads to the base
 * kind and finally to the children. Handlers and script-started traversals both run within a
 * Visit, so an error from a script leaves the visitor with a consistent node path.
 */
#include "bindings/osg/Declarations.h"
#include "bindings/osg/Visit.h"

#include <osg/Billboard>
#include <osg/Camera>
#include <osg/ClipNode>
#include <osg/ComputeBoundsVisitor>
#include <osg/LOD>
#include <osg/LightSource>
#include <osg/MatrixTransform>
#include <osg/OccluderNode>
#include <osg/PositionAttitudeTransform>
#include <osg/Projection>
#include <osg/Sequence>
#include <osg/Switch>
#include <osg/TexGenNode>

#include <unordered_map>

namespace nqlua {
namespace {

using osg::ComputeBoundsVisitor;
using osg::NodeVisitor;

/// Hands a node to the handler of its kind, then to those of its base kinds, and then traverses it.
class LuaNodeVisitor : public NodeVisitor {
public:
    using NodeVisitor::apply;
    using NodeVisitor::NodeVisitor;

    // A second handler for the same kind replaces the first. Handlers of other kinds are
    // unaffected, since a node can pass through several of them.
    void setHandler(const TypeDescriptor* kind, std::shared_ptr<Callback> handler)
    {
        handlers_[kind] = std::move(handler);
    }

    // Every overload forwards to the same template, but each is needed: the static type of its
    // parameter selects the descriptor by which the handler is looked up. A kind without an
    // override here would reach only the handlers of its base kinds.
    void apply(osg::Node& node) override { handle(node); }
    void apply(osg::Geode& node) override { handle(node); }
    void apply(osg::Billboard& node) override { handle(node); }
    void apply(osg::Group& node) override { handle(node); }
    void apply(osg::Projection& node) override { handle(node); }
    void apply(osg::ClipNode& node) override { handle(node); }
    void apply(osg::TexGenNode& node) override { handle(node); }
    void apply(osg::LightSource& node) override { handle(node); }
    void apply(osg::Transform& node) override { handle(node); }
    void apply(osg::MatrixTransform& node) override { handle(node); }
    void apply(osg::Camera& node) override { handle(node); }
    void apply(osg::PositionAttitudeTransform& node) override { handle(node); }
    void apply(osg::Switch& node) override { handle(node); }
    void apply(osg::Sequence& node) override { handle(node); }
    void apply(osg::LOD& node) override { handle(node); }
    void apply(osg::OccluderNode& node) override { handle(node); }

private:
    // For a MatrixTransform the default apply() calls the virtual overload for Transform, that one
    // the overload for Group, and that one the overload for Node, which traverses. With handlers
    // for MatrixTransform and Node, the script sees the node twice, most derived kind first, and
    // its children are traversed once. An error from a handler skips the remaining kinds and the
    // children.
    template <class NodeKind>
    void handle(NodeKind& node)
    {
        if (const auto handler = handlers_.find(&typeDescriptor<NodeKind>); handler != handlers_.end())
            Visit::ofCallback(this, [&] { handler->second->call(&node); });
        // Runs whether or not a handler was found. A handler that calls traverse on its node
        // therefore has the children visited then and again afterwards.
        NodeVisitor::apply(node);
    }

    // Keyed by the descriptor's address, so setHandler and handle must both name the kind through
    // typeDescriptor.
    std::unordered_map<const TypeDescriptor*, std::shared_ptr<Callback>> handlers_;
};

/// Visitors that no script made take no handlers.
template <class NodeKind>
void setHandler(NodeVisitor& self, std::shared_ptr<Callback> handler)
{
    const TypeDescriptor* kind = &typeDescriptor<NodeKind>;
    // ComputeBoundsVisitor inherits the handler methods in Lua but is not a LuaNodeVisitor, so a
    // handler given to it is dropped without an error.
    if (auto* visitor = dynamic_cast<LuaNodeVisitor*>(&self))
        visitor->setHandler(kind, std::move(handler));
}

void traverse(NodeVisitor& self, osg::Node& node)
{
    // The node is passed as the parent because the visitor goes straight to its children without
    // putting it on the path. The visit needs a name: an unnamed temporary would end before the
    // traversal began.
    const auto visit = Visit::byScript(&self, &node);
    self.traverse(node);
}

// OSG pops without checking, which is undefined on an empty stack. After one push, the first pop
// succeeds and the second fails with this message.
void popMatrix(ComputeBoundsVisitor& self)
{
    require(!self.getMatrixStack().empty(), "the matrix stack is empty");
    self.popMatrix();
}

} // namespace

void declareVisitors(LibraryIndex& index)
{
    using Mode = NodeVisitor::TraversalMode;
    using Type = NodeVisitor::VisitorType;

    // clang-format off
    Enum<Mode>(index, "osg.NodeVisitor.TraversalMode")
        .value("TRAVERSE_NONE", NodeVisitor::TRAVERSE_NONE)
        .value("TRAVERSE_PARENTS", NodeVisitor::TRAVERSE_PARENTS)
        .value("TRAVERSE_ALL_CHILDREN", NodeVisitor::TRAVERSE_ALL_CHILDREN)
        .value("TRAVERSE_ACTIVE_CHILDREN", NodeVisitor::TRAVERSE_ACTIVE_CHILDREN);

    Enum<Type>(index, "osg.NodeVisitor.VisitorType")
        .value("NODE_VISITOR", NodeVisitor::NODE_VISITOR)
        .value("UPDATE_VISITOR", NodeVisitor::UPDATE_VISITOR)
        .value("EVENT_VISITOR", NodeVisitor::EVENT_VISITOR)
        .value("COLLECT_OCCLUDER_VISITOR", NodeVisitor::COLLECT_OCCLUDER_VISITOR)
        .value("CULL_VISITOR", NodeVisitor::CULL_VISITOR);

    // Both factories create a LuaNodeVisitor, though Lua knows it as osg.NodeVisitor; that is what
    // makes the handler methods work on it. getNodePath returns a copy, so a path kept by a script
    // does not change as the traversal moves on. Each handler method fixes its node kind at
    // compile time and shares one implementation.
    Class<NodeVisitor, Bases<osg::Object>>(index, "osg.NodeVisitor")
        .factory([](Mode tm) { return new LuaNodeVisitor(tm); }, "tm")
        .factory([](Type type, Mode tm) { return new LuaNodeVisitor(type, tm); }, "type", "tm")
        .method("getNodeMaskOverride", &NodeVisitor::getNodeMaskOverride)
        .method("setNodeMaskOverride", &NodeVisitor::setNodeMaskOverride, "mask")
        .method("getTraversalMask", &NodeVisitor::getTraversalMask)
        .method("setTraversalMask", &NodeVisitor::setTraversalMask, "mask")
        .method("getTraversalMode", &NodeVisitor::getTraversalMode)
        .method("setTraversalMode", &NodeVisitor::setTraversalMode, "mode")
        .method("getVisitorType", &NodeVisitor::getVisitorType)
        .method("getNodePath", [](const NodeVisitor& self) { return self.getNodePath(); })
        .method("traverse", traverse, "node")
        .method("validNodeMask", &NodeVisitor::validNodeMask, "node")
        .method("nodeHandler", setHandler<osg::Node>, "cb")
        .method("geodeHandler", setHandler<osg::Geode>, "cb")
        .method("billboardHandler", setHandler<osg::Billboard>, "cb")
        .method("groupHandler", setHandler<osg::Group>, "cb")
        .method("projectionHandler", setHandler<osg::Projection>, "cb")
        .method("clipNodeHandler", setHandler<osg::ClipNode>, "cb")
        .method("texGenNodeHandler", setHandler<osg::TexGenNode>, "cb")
        .method("lightSourceHandler", setHandler<osg::LightSource>, "cb")
        .method("transformHandler", setHandler<osg::Transform>, "cb")
        .method("mtHandler", setHandler<osg::MatrixTransform>, "cb")
        .method("cameraHandler", setHandler<osg::Camera>, "cb")
        .method("patHandler", setHandler<osg::PositionAttitudeTransform>, "cb")
        .method("switchHandler", setHandler<osg::Switch>, "cb")
        .method("sequenceHandler", setHandler<osg::Sequence>, "cb")
        .method("lodHandler", setHandler<osg::LOD>, "cb")
        .method("occluderNodeHandler", setHandler<osg::OccluderNode>, "cb");

    // The box grows with everything visited and no reset is declared here, so using one visitor on
    // two models yields a box around both.
    Class<ComputeBoundsVisitor, Bases<NodeVisitor>>(index, "osg.ComputeBoundsVisitor")
        .constructor<>()
        .method("getBoundingBox", &ComputeBoundsVisitor::getBoundingBox)
        .method("pushMatrix", &ComputeBoundsVisitor::pushMatrix, "matrix")
        .method("popMatrix", popMatrix);
    // clang-format on
}

} // namespace nqlua
