/*
 * Lets scripts supply a function as an osg::Operation or as a state attribute callback. The
 * factories wrap the function in a subclass whose call operator forwards its arguments to the
 * shared Callback. Each wrapper shares ownership of that Callback, so the function lasts at least
 * as long as the wrapper.
 */
#include "bindings/osg/Declarations.h"

#include <osg/GraphicsThread>
#include <osg/NodeVisitor>
#include <osg/StateAttribute>

namespace nqlua {
namespace {

using osg::Operation;

/// Calls its function with the object that the operation runs for.
class LuaOperation : public Operation {
public:
    // The name and keep go to osg::Operation; with keep true, an operation queue holds on to the
    // operation after it has run.
    LuaOperation(std::shared_ptr<nqlua::Callback> function, const std::string& name, bool keep)
        : Operation(name, keep), function_(std::move(function))
    {
    }

    void operator()(osg::Object* object) override { function_->call(object); }

private:
    std::shared_ptr<nqlua::Callback> function_;
};

/// Calls its function with the attribute and the visitor; nothing follows.
class LuaStateAttributeCallback : public osg::StateAttributeCallback {
public:
    explicit LuaStateAttributeCallback(std::shared_ptr<nqlua::Callback> function) : function_(std::move(function)) {}

    void operator()(osg::StateAttribute* attribute, osg::NodeVisitor* nv) override
    {
        // If the attribute held the last other reference, taking the callback off would destroy
        // function_ while it is still running.
        const osg::ref_ptr<StateAttributeCallback> running = this; // The function may take it off its attribute.
        function_->call(attribute, nv);
    }

private:
    std::shared_ptr<nqlua::Callback> function_;
};

} // namespace

// The factory with two arguments fixes keep to false, so a script that wants a repeating operation
// passes true as the third argument.
void declareOperations(LibraryIndex& index)
{
    // clang-format off
    Class<Operation, Bases<osg::Referenced>>(index, "osg.Operation")
        .factory([](std::shared_ptr<nqlua::Callback> f, const std::string& name) { return new LuaOperation(std::move(f), name, false); }, "f", "name")
        .factory([](std::shared_ptr<nqlua::Callback> f, const std::string& name, bool keep) { return new LuaOperation(std::move(f), name, keep); }, "f", "name", "keep")
        .method("getKeep", &Operation::getKeep)
        .method("setKeep", &Operation::setKeep, "keep")
        .method("getName", &Operation::getName)
        .method("setName", &Operation::setName, "name")
        .method("release", &Operation::release);

    Class<osg::StateAttributeCallback, Bases<osg::Callback>>(index, "osg.StateAttributeCallback")
        .factory([](std::shared_ptr<nqlua::Callback> f) { return new LuaStateAttributeCallback(std::move(f)); }, "f");
    // clang-format on
}

} // namespace nqlua
