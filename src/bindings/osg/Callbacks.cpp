#include "bindings/osg/Declarations.h"
#include "bindings/osg/Visit.h"

#include <osg/Callback>

namespace nqlua {
namespace {

using osg::Node;
using osg::NodeCallback;
using osg::NodeVisitor;
using osg::Object;

Node* asNode(Object* object)
{
    return object ? object->asNode() : nullptr;
}

NodeVisitor* asVisitor(Object* object)
{
    return object ? object->asNodeVisitor() : nullptr;
}

/// Calls its function, and goes on along the chain unless that returns false.
class LuaOsgCallback : public osg::Callback {
public:
    explicit LuaOsgCallback(std::shared_ptr<nqlua::Callback> function) : function_(std::move(function)) {}

    bool run(Object* object, Object* data) override
    {
        const osg::ref_ptr<osg::Callback> running = this; // The function may take it off its node.
        return consents(object, data) && traverse(object, data);
    }

private:
    bool consents(Object* object, Object* data) const
    {
        return Visit::ofCallback(asVisitor(data), [&] { return function_->callFor<bool>(object, data).value_or(true); });
    }

    std::shared_ptr<nqlua::Callback> function_;
};

/// Calls its function, and always goes on along the chain.
class LuaNodeCallback : public NodeCallback {
public:
    explicit LuaNodeCallback(std::shared_ptr<nqlua::Callback> function) : function_(std::move(function)) {}

    void operator()(Node* node, NodeVisitor* nv) override
    {
        const osg::ref_ptr<NodeCallback> running = this; // The function may take it off its node.
        Visit::ofCallback(nv, [&] { function_->call(node, nv); });
        traverse(node, nv);
    }

private:
    std::shared_ptr<nqlua::Callback> function_;
};

/// Starts a script's call of a chain. Node callbacks other than those of scripts rely on a node and a visitor.
Visit enterChain(const osg::Callback* chain, Object* object, Object* data)
{
    for (; chain; chain = chain->getNestedCallback())
        if (chain->asNodeCallback() && !dynamic_cast<const LuaNodeCallback*>(chain))
            require(asNode(object) && asVisitor(data), "the arguments are not a node and a visitor");
    return Visit::byScript(asVisitor(data), asNode(object));
}

bool run(osg::Callback& self, Object* object, Object* data)
{
    const auto visit = enterChain(&self, object, data);
    return self.run(object, data);
}

bool traverse(osg::Callback& self, Object* object, Object* data)
{
    const auto visit = enterChain(self.getNestedCallback(), object, data);
    return self.traverse(object, data);
}

void callOnNode(NodeCallback& self, Node* node, NodeVisitor* nv)
{
    const auto visit = enterChain(&self, node, nv);
    self(node, nv);
}

} // namespace

void declareCallbacks(LibraryIndex& index)
{
    // clang-format off
    Class<osg::Callback, Bases<Object>>(index, "osg.Callback")
        .factory([](std::shared_ptr<Callback> f) { return new LuaOsgCallback(std::move(f)); }, "f")
        .method("getNestedCallback", &osg::Callback::getNestedCallback)
        .method("run", run, "object", "data")
        .method("traverse", traverse, "object", "data");

    Class<NodeCallback, Bases<osg::Callback>>(index, "osg.NodeCallback")
        .factory([](std::shared_ptr<Callback> f) { return new LuaNodeCallback(std::move(f)); }, "f")
        .method("call", callOnNode, "node", "nv")
        .method("run", run, "object", "data");
    // clang-format on
}

} // namespace nqlua
