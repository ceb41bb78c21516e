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

} // namespace

void declareGraphicsState(LibraryIndex& index)
{
    // clang-format off
    Class<State, Bases<osg::Referenced>>(index, "osg.State")
        .constructor<>()
        .method("getContextID", &State::getContextID)
        .method("setContextID", &State::setContextID, "contextID")
        .method("getGraphicsContext", liveContextOf)
        .method("setGraphicsContext", &State::setGraphicsContext, "context")
        .method("getShaderCompositionEnabled", &State::getShaderCompositionEnabled)
        .method("setShaderCompositionEnabled", &State::setShaderCompositionEnabled, "flag");
    // clang-format on
}

} // namespace nqlua
