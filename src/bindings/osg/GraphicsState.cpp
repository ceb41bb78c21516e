#include "bindings/osg/Declarations.h"

#include <osg/GraphicsContext>
#include <osg/State>

#include <algorithm>

namespace nqlua {
namespace {

using osg::GraphicsContext;
using osg::State;

/// A state names its context by a plain pointer, which outlives the context. Live contexts are registered.
GraphicsContext* liveContextOf(State& self)
{
    GraphicsContext* context = self.getGraphicsContext();
    const GraphicsContext::GraphicsContexts live = GraphicsContext::getAllRegisteredGraphicsContexts();
    return std::ranges::find(live, context) != live.end() ? context : nullptr;
}

/// A context releases its GL objects by the ID of its state when it closes, so that ID is the context's.
void setContextID(State& self, unsigned contextID)
{
    const GraphicsContext::GraphicsContexts live = GraphicsContext::getAllRegisteredGraphicsContexts();
    const bool held =
        std::ranges::any_of(live, [&self](const GraphicsContext* context) { return context->getState() == &self; });
    require(!held || contextID == self.getContextID(), "a graphics context holds the state");
    self.setContextID(contextID);
}

} // namespace

void declareGraphicsState(LibraryIndex& index)
{
    // clang-format off
    Class<State, Bases<osg::Referenced>>(index, "osg.State")
        .constructor<>()
        .method("getContextID", &State::getContextID)
        .method("setContextID", setContextID, "contextID")
        .method("getGraphicsContext", liveContextOf)
        .method("setGraphicsContext", &State::setGraphicsContext, "context")
        .method("getShaderCompositionEnabled", &State::getShaderCompositionEnabled)
        .method("setShaderCompositionEnabled", &State::setShaderCompositionEnabled, "flag");
    // clang-format on
}

} // namespace nqlua
