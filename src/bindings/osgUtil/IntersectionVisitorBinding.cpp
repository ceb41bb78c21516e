/*
 * Declares the intersection visitor to Lua as a hidden type, with most methods bound straight to
 * the library. The four pop methods are the exception: each goes through a template that looks at
 * the matching matrix stack before it calls the library's pop. The stacks are protected members,
 * reached through member pointers formed in a derived struct.
 */
#include "bindings/osgUtil/IntersectionVisitorBinding.h"

#include "bindings/osg/Conversions.h"
#include "lua/Declare.h"

#include <osg/Viewport>
#include <osgUtil/IntersectionVisitor>

namespace nqlua {
namespace {

using osgUtil::IntersectionVisitor;
using Stack = std::list<osg::ref_ptr<osg::RefMatrix>>;

/// Reaches the visitor's matrix stacks, which it offers no way to tell empty from topped by an empty entry.
struct Stacks : IntersectionVisitor {
    // C++ lets a derived class form a pointer to a protected member only through its own name,
    // hence &Stacks::. The pointer still has the base class's type, so it works on any visitor and
    // no Stacks object is needed.
    static constexpr Stack IntersectionVisitor::*model = &Stacks::_modelStack;
    static constexpr Stack IntersectionVisitor::*view = &Stacks::_viewStack;
    static constexpr Stack IntersectionVisitor::*projection = &Stacks::_projectionStack;
    static constexpr Stack IntersectionVisitor::*window = &Stacks::_windowStack;
};

// The stack and the pop are separate template arguments, and nothing checks that they belong
// together: a mismatched pair would test one stack and pop another.
template <Stack IntersectionVisitor::*stack, void (IntersectionVisitor::*pop)()>
void popMatrix(IntersectionVisitor& self)
{
    // Popping an empty std::list is undefined behaviour. After one push, a second pop stops here
    // with an error.
    require(!(self.*stack).empty(), "the matrix stack is empty");
    (self.*pop)();
}

} // namespace

void declareIntersectionVisitor(LibraryIndex& index)
{
    using V = IntersectionVisitor;

    // clang-format off
    Enum<V::LODSelectionMode>(index, "osgUtil.IntersectionVisitor.LODSelectionMode", Visibility::Hidden)
        .value("USE_HIGHEST_LEVEL_OF_DETAIL", V::USE_HIGHEST_LEVEL_OF_DETAIL)
        .value("USE_EYE_POINT_FOR_LOD_LEVEL_SELECTION", V::USE_EYE_POINT_FOR_LOD_LEVEL_SELECTION);

    // The viewport form of pushWindowMatrix computes its matrix from the viewport, so it cannot
    // take nil.
    Class<V, Bases<osg::NodeVisitor>>(index, "osgUtil.IntersectionVisitor", Visibility::Hidden)
        .method("getDistanceToEyePoint", &V::getDistanceToEyePoint, "pos", "withLODScale")
        .method("getEyePoint", &V::getEyePoint)
        .method("getReferenceEyePoint", &V::getReferenceEyePoint)
        .method("setReferenceEyePoint", &V::setReferenceEyePoint, "ep")
        .method("getLODSelectionMode", &V::getLODSelectionMode)
        .method("setLODSelectionMode", &V::setLODSelectionMode, "mode")
        .method("getDoDummyTraversal", &V::getDoDummyTraversal)
        .method("setDoDummyTraversal", &V::setDoDummyTraversal, "dummy")
        .method("getUseKdTreeWhenAvailable", &V::getUseKdTreeWhenAvailable)
        .method("setUseKdTreeWhenAvailable", &V::setUseKdTreeWhenAvailable, "useKdTrees")
        .method("getModelMatrix", overload<>(&V::getModelMatrix))
        .method("pushModelMatrix", &V::pushModelMatrix, "matrix")
        .method("popModelMatrix", popMatrix<Stacks::model, &V::popModelMatrix>)
        .method("getViewMatrix", overload<>(&V::getViewMatrix))
        .method("pushViewMatrix", &V::pushViewMatrix, "matrix")
        .method("popViewMatrix", popMatrix<Stacks::view, &V::popViewMatrix>)
        .method("getProjectionMatrix", overload<>(&V::getProjectionMatrix))
        .method("pushProjectionMatrix", &V::pushProjectionMatrix, "matrix")
        .method("popProjectionMatrix", popMatrix<Stacks::projection, &V::popProjectionMatrix>)
        .method("getWindowMatrix", overload<>(&V::getWindowMatrix))
        .method("pushWindowMatrix", overload<osg::RefMatrix*>(&V::pushWindowMatrix), "matrix")
        .method("pushWindowMatrix", overload<osg::Viewport*>(&V::pushWindowMatrix), notNil("viewport"))
        .method("popWindowMatrix", popMatrix<Stacks::window, &V::popWindowMatrix>);
    // clang-format on
}

} // namespace nqlua
