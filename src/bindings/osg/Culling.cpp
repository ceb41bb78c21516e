/*
 * Lets scripts drive a cull stack by hand, with checks in front of the library calls that read the
 * top of a stack or the current culling set. The matrix, viewport and culling set stacks depend on
 * each other: the first projection matrix brings the first culling set, and what is pushed after
 * it needs a viewport. CullStackState answers what is there, the small functions refuse a call
 * whose state is missing, and the declaration at the end binds them in place of the bare methods.
 */
#include "bindings/osg/Declarations.h"

#include <osg/CullStack>

namespace nqlua {
namespace {

using osg::BoundingSpheref;
using osg::CullStack;
using osg::RefMatrix;
using osg::Vec3f;

/// What the library's cull stack reads without looking whether it is there.
struct CullStackState : CullStack {
    // The index counts the culling sets in use, so above zero means that one is current.
    static bool hasCullingSet(const CullStack& stack)
    {
        return stack.*&CullStackState::_index_modelviewCullingStack > 0;
    }

    // The top entry may be a null pointer, which is as useless to the library as an empty stack.
    static bool hasViewport(const CullStack& stack)
    {
        const auto& viewports = stack.*&CullStackState::_viewportStack;
        return !viewports.empty() && viewports.back().valid();
    }

    // Not the opposite of hasViewport(): with a null viewport on top, both are false.
    static bool hasNoViewport(const CullStack& stack) { return (stack.*&CullStackState::_viewportStack).empty(); }

    // Lets popReferenceViewPoint do nothing on an empty stack.
    static bool hasReferenceViewPoint(const CullStack& stack)
    {
        return !(stack.*&CullStackState::_referenceViewPoints).empty();
    }
};

constexpr const char* needsCullingSet = "no culling set is current";

void requireCullingSet(const CullStack& self)
{
    require(CullStackState::hasCullingSet(self), needsCullingSet);
}

/// A culling set is made from the projection; the ones above the first from the viewport and both matrices too.
void requireStateForCullingSet(const CullStack& self)
{
    // The projection is needed in either case; the viewport and the model-view matrix only from
    // the second culling set on.
    require(!self.getProjectionStack().empty(), "the projection matrix stack is empty");
    if (CullStackState::hasCullingSet(self))
        require(CullStackState::hasViewport(self) && !self.getModelViewStack().empty(),
                "the viewport stack or the model-view matrix stack is empty");
}

void pushCullingSet(CullStack& self)
{
    requireStateForCullingSet(self);
    self.pushCullingSet();
}

void popCullingSet(CullStack& self)
{
    requireCullingSet(self);
    self.popCullingSet();
}

// The library pushes a culling set along with the matrix. On a fresh stack none is current, so the
// first projection passes without a viewport or model-view matrix; a second one is refused until
// both are there. The matrix comes as a reference, so a null one never reaches the stack.
void pushProjectionMatrix(CullStack& self, RefMatrix& matrix)
{
    if (CullStackState::hasCullingSet(self))
        require(CullStackState::hasViewport(self) && !self.getModelViewStack().empty(),
                "the viewport stack or the model-view matrix stack is empty");
    self.pushProjectionMatrix(&matrix);
}

// Takes a culling set off together with the matrix, so both must be there. A matrix alone does not
// prove the set, since a script can take that off with popCullingSet.
void popProjectionMatrix(CullStack& self)
{
    require(!self.getProjectionStack().empty(), "the projection matrix stack is empty");
    requireCullingSet(self);
    self.popProjectionMatrix();
}

// Does not ask for an earlier model-view matrix, because the culling set that comes with this one
// is made from the matrix being pushed. The viewport is asked for only where a culling set is
// already current.
void pushModelViewMatrix(CullStack& self, RefMatrix& matrix, osg::Transform::ReferenceFrame rf)
{
    require(!self.getProjectionStack().empty(), "the projection matrix stack is empty");
    if (CullStackState::hasCullingSet(self))
        require(CullStackState::hasViewport(self), "the viewport stack is empty");
    self.pushModelViewMatrix(&matrix, rf);
}

// As with the projection, one culling set goes with the matrix, and a script may have popped it
// before.
void popModelViewMatrix(CullStack& self)
{
    require(!self.getModelViewStack().empty(), "the model-view matrix stack is empty");
    requireCullingSet(self);
    self.popModelViewMatrix();
}

// Shared by the getters that read their vector out of the top model-view matrix and have no answer
// without one.
template <class Vector>
Vector fromModelView(const CullStack& self, Vector (CullStack::*get)() const)
{
    require(!self.getModelViewStack().empty(), "the model-view matrix stack is empty");
    return (self.*get)();
}

void pushCurrentMask(CullStack& self)
{
    requireCullingSet(self);
    self.pushCurrentMask();
}

// The masks belong to the frustum of the current culling set. The set is therefore checked first,
// as the second check already reads through it.
void popCurrentMask(CullStack& self)
{
    requireCullingSet(self);
    require(!self.getCurrentCullingSet().getFrustum().getMaskStack().empty(), "the mask stack is empty");
    self.popCurrentMask();
}

// An invalid box, such as one that nothing has expanded yet, counts as not culled and needs no
// culling set. The sphere and node variants ask for the set first.
bool isBoxCulled(CullStack& self, const osg::BoundingBoxf& bb)
{
    if (!bb.valid())
        return false;
    requireCullingSet(self);
    return self.isCulled(bb);
}

// With no viewport at all the library has an answer of its own, the identity; only a null one on
// top is refused.
osg::Matrixd windowMatrixOf(const CullStack& self)
{
    require(CullStackState::hasNoViewport(self) || CullStackState::hasViewport(self), "the top viewport is nil");
    return self.getWindowMatrix();
}

} // namespace

// Popping an empty viewport or reference view point stack does nothing, whereas the matrix, mask
// and culling set pops refuse the call. Methods that read the current culling set, such as the
// pixel sizes, check for it in place. Matrices and viewports are pushed by pointer, so the stack
// shares the script's object rather than copying it.
void declareCulling(LibraryIndex& index)
{
    // clang-format off
    Class<CullStack, Bases<osg::CullSettings>>(index, "osg.CullStack")
        .factory([] { return CullStack(); })
        .factory([](const CullStack& other) { return CullStack(other); }, "other")
        .method("clampedPixelSize", [](const CullStack& self, const Vec3f& v, float radius) { requireCullingSet(self); return self.clampedPixelSize(v, radius); }, "v", "radius")
        .method("clampedPixelSize", [](const CullStack& self, const BoundingSpheref& bs) { requireCullingSet(self); return self.clampedPixelSize(bs); }, "bs")
        .method("pixelSize", [](const CullStack& self, const Vec3f& v, float radius) { requireCullingSet(self); return self.pixelSize(v, radius); }, "v", "radius")
        .method("pixelSize", [](const CullStack& self, const BoundingSpheref& bs) { requireCullingSet(self); return self.pixelSize(bs); }, "bs")
        .method("isCulled", isBoxCulled, "bb")
        .method("isCulled", [](CullStack& self, const BoundingSpheref& bs) { requireCullingSet(self); return self.isCulled(bs); }, "bs")
        .method("isCulled", [](CullStack& self, const osg::Node& node) { requireCullingSet(self); return self.isCulled(node); }, "node")
        .method("getEyeLocal", &CullStack::getEyeLocal)
        .method("getViewPointLocal", &CullStack::getViewPointLocal)
        .method("getReferenceViewPoint", &CullStack::getReferenceViewPoint)
        .method("pushReferenceViewPoint", &CullStack::pushReferenceViewPoint, "vp")
        .method("popReferenceViewPoint", [](CullStack& self) { if (CullStackState::hasReferenceViewPoint(self)) self.popReferenceViewPoint(); })
        .method("getUpLocal", [](const CullStack& self) { return fromModelView(self, &CullStack::getUpLocal); })
        .method("getLookVectorLocal", [](const CullStack& self) { return fromModelView(self, &CullStack::getLookVectorLocal); })
        .method("getFrustumVolume", &CullStack::getFrustumVolume)
        .method("getModelViewMatrix", overload<>(&CullStack::getModelViewMatrix))
        .method("getProjectionMatrix", overload<>(&CullStack::getProjectionMatrix))
        .method("getWindowMatrix", windowMatrixOf)
        .method("pushCullingSet", pushCullingSet)
        .method("popCullingSet", popCullingSet)
        .method("pushCurrentMask", pushCurrentMask)
        .method("popCurrentMask", popCurrentMask)
        .method("pushProjectionMatrix", pushProjectionMatrix, "matrix")
        .method("popProjectionMatrix", popProjectionMatrix)
        .method("pushModelViewMatrix", pushModelViewMatrix, "matrix", "rf")
        .method("popModelViewMatrix", popModelViewMatrix)
        .method("getViewport", overload<>(&CullStack::getViewport))
        .method("pushViewport", [](CullStack& self, osg::Viewport& vp) { self.pushViewport(&vp); }, "vp")
        .method("popViewport", [](CullStack& self) { if (!CullStackState::hasNoViewport(self)) self.popViewport(); })
        .method("reset", &CullStack::reset);
    // clang-format on
}

} // namespace nqlua
