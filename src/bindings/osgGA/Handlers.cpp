#include "bindings/osg/Visit.h"
#include "bindings/osgGA/Declarations.h"

#include <osg/View>
#include <osgGA/EventVisitor>
#include <osgGA/GUIEventHandler>

namespace nqlua {
namespace {

using osgGA::GUIActionAdapter;
using osgGA::GUIEventAdapter;

/// Hands every event of an event traversal to its function, f(event, object, visitor), whose boolean result the
/// caller of handle() receives. An error of the function, or a result that is no boolean, leaves the traversal.
class LuaEventHandler : public osgGA::EventHandler {
public:
    explicit LuaEventHandler(std::shared_ptr<nqlua::Callback> function) : function_(std::move(function)) {}

    bool handle(osgGA::Event* event, osg::Object* object, osg::NodeVisitor* nv) override
    {
        const osg::ref_ptr<EventHandler> running = this; // The function may take it off its node.
        return Visit::ofCallback(nv, [&] { return function_->callFor<bool>(event, object, nv).value_or(false); });
    }

private:
    std::shared_ptr<nqlua::Callback> function_;
};

/// Hands GUI events to its function, f(ea, aa) or, in the full version, f(ea, aa, object, visitor). True marks the
/// event handled.
class LuaGUIEventHandler : public osgGA::GUIEventHandler {
public:
    LuaGUIEventHandler(std::shared_ptr<nqlua::Callback> function, bool isFullVersion)
        : function_(std::move(function)), isFullVersion_(isFullVersion)
    {
    }

    using GUIEventHandler::handle;

    bool handle(const GUIEventAdapter& ea, GUIActionAdapter& aa, osg::Object* object, osg::NodeVisitor* nv) override
    {
        const osg::ref_ptr<GUIEventHandler> running = this;
        return Visit::ofCallback(nv, [&] {
            const auto handled =
                isFullVersion_ ? function_->callFor<bool>(&ea, &aa, object, nv) : function_->callFor<bool>(&ea, &aa);
            return handled.value_or(false);
        });
    }

private:
    std::shared_ptr<nqlua::Callback> function_;
    bool isFullVersion_;
};

} // namespace

void declareHandlers(LibraryIndex& index)
{
    // clang-format off
    Class<osgGA::EventHandler, Bases<osg::NodeCallback>>(index, "osgGA.EventHandler")
        .factory([](std::shared_ptr<nqlua::Callback> f) { return new LuaEventHandler(std::move(f)); }, "f");

    Class<osgGA::GUIEventHandler, Bases<osgGA::EventHandler>>(index, "osgGA.GUIEventHandler")
        .factory([](std::shared_ptr<nqlua::Callback> f, bool isFullVersion) { return new LuaGUIEventHandler(std::move(f), isFullVersion); }, "f", "isFullVersion")
        .factory([](std::shared_ptr<nqlua::Callback> f) { return new LuaGUIEventHandler(std::move(f), false); }, "f");

    Class<GUIActionAdapter>(index, "osgGA.GUIActionAdapter")
        .method("asView", [](GUIActionAdapter* self) { return self ? self->asView() : nullptr; });
    // clang-format on
}

} // namespace nqlua
