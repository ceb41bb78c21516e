/*
 * Declares the depth test and both kinds of stencil test, with the enums that their methods take.
 * One template lists the stencil comparisons and operations for both stencils, as their types
 * differ but their GL values do not. The two-sided stencil repeats the methods of the one-sided
 * with a face in front, and each of these methods carries a limit on that face.
 */
#include "bindings/osg/Declarations.h"

#include <osg/Depth>
#include <osg/Stencil>
#include <osg/StencilTwoSided>

namespace nqlua {
namespace {

using osg::Depth;
using osg::StateAttribute;
using osg::Stencil;
using osg::StencilTwoSided;

/// A two-sided stencil keeps each setting for the front face, 0, and the back face, 1.
unsigned faceCount(const StencilTwoSided&)
{
    // The same for every stencil, so the object is not looked at; it is a parameter because the
    // limit of an index is given as a function of the object.
    return 2;
}

/// The comparisons and operations of the one-sided and the two-sided stencil are distinct types of equal names.
template <class Function, class Operation>
void declareStencilEnums(LibraryIndex& index, const char* functionName, const char* operationName)
{
    // clang-format off
    Enum<Function>(index, functionName)
        .value("NEVER", GL_NEVER)
        .value("LESS", GL_LESS)
        .value("EQUAL", GL_EQUAL)
        .value("LEQUAL", GL_LEQUAL)
        .value("GREATER", GL_GREATER)
        .value("NOTEQUAL", GL_NOTEQUAL)
        .value("GEQUAL", GL_GEQUAL)
        .value("ALWAYS", GL_ALWAYS);

    // The values are the GL constants rather than the enumerators of one class, which lets the
    // list serve both types. INCR and DECR stop at the ends of the range where the WRAP variants
    // go round: in a stencil of 8 bits, 255 stays 255 with INCR and becomes 0 with INCR_WRAP.
    Enum<Operation>(index, operationName)
        .value("KEEP", GL_KEEP)
        .value("ZERO", GL_ZERO)
        .value("REPLACE", GL_REPLACE)
        .value("INCR", GL_INCR)
        .value("DECR", GL_DECR)
        .value("INVERT", GL_INVERT)
        .value("INCR_WRAP", GL_INCR_WRAP)
        .value("DECR_WRAP", GL_DECR_WRAP);
    // clang-format on
}

// The short setFunction changes the comparison and leaves the reference and its mask alone; the
// long one replaces all three. The function mask is applied to both sides before they are
// compared: with reference 5 and mask 3, a stored 1 passes EQUAL, since 5 & 3 is 1. The write mask
// is separate and limits which bits an operation may change. Of the operations, sfail is for a
// failed stencil test, zfail for a passed one with a failed depth test, and zpass for both passed.
void declareStencil(LibraryIndex& index)
{
    using Function = Stencil::Function;
    using Operation = Stencil::Operation;
    declareStencilEnums<Function, Operation>(index, "osg.Stencil.Function", "osg.Stencil.Operation");

    // clang-format off
    Class<Stencil, Bases<StateAttribute>>(index, "osg.Stencil")
        .constructor<>()
        .method("getFunction", &Stencil::getFunction)
        .method("setFunction", overload<Function, int, unsigned>(&Stencil::setFunction), "function", "ref", "mask")
        .method("setFunction", overload<Function>(&Stencil::setFunction), "function")
        .method("getFunctionMask", &Stencil::getFunctionMask)
        .method("setFunctionMask", &Stencil::setFunctionMask, "mask")
        .method("getFunctionRef", &Stencil::getFunctionRef)
        .method("setFunctionRef", &Stencil::setFunctionRef, "ref")
        .method("setOperation", &Stencil::setOperation, "sfail", "zfail", "zpass")
        .method("getStencilFailOperation", &Stencil::getStencilFailOperation)
        .method("setStencilFailOperation", &Stencil::setStencilFailOperation, "sfail")
        .method("getStencilPassAndDepthFailOperation", &Stencil::getStencilPassAndDepthFailOperation)
        .method("setStencilPassAndDepthFailOperation", &Stencil::setStencilPassAndDepthFailOperation, "zfail")
        .method("getStencilPassAndDepthPassOperation", &Stencil::getStencilPassAndDepthPassOperation)
        .method("setStencilPassAndDepthPassOperation", &Stencil::setStencilPassAndDepthPassOperation, "zpass")
        .method("getWriteMask", &Stencil::getWriteMask)
        .method("setWriteMask", &Stencil::setWriteMask, "mask");
    // clang-format on
}

// Every method works on one face, so a script that wants the same setting on both sides calls the
// setter twice, with FRONT and with BACK.
void declareStencilTwoSided(LibraryIndex& index)
{
    using Face = StencilTwoSided::Face;
    using Function = StencilTwoSided::Function;
    using Operation = StencilTwoSided::Operation;
    // Registered under names of their own, as these are other C++ types than those of the
    // one-sided stencil, even where the values agree.
    declareStencilEnums<Function, Operation>(index, "osg.StencilTwoSided.Function", "osg.StencilTwoSided.Operation");
    // The condition on the face, passed along with faceCount(): 0 and 1 meet it, 2 does not. The
    // library uses the face as a subscript into arrays of two, so a greater one would reach past
    // their end. A further method that takes a face needs the same limit.
    constexpr const char* oneOfTwo = " face < 2 ";

    // clang-format off
    Enum<Face>(index, "osg.StencilTwoSided.Face")
        .value("FRONT", StencilTwoSided::FRONT)
        .value("BACK", StencilTwoSided::BACK);

    // Both overloads of setFunction carry the limit, since it belongs to a single declared method
    // and not to the name.
    Class<StencilTwoSided, Bases<StateAttribute>>(index, "osg.StencilTwoSided")
        .constructor<>()
        .method("getFunction", &StencilTwoSided::getFunction, "face").index(oneOfTwo, faceCount)
        .method("setFunction", overload<Face, Function, int, unsigned>(&StencilTwoSided::setFunction), "face", "function", "ref", "mask").index(oneOfTwo, faceCount)
        .method("setFunction", overload<Face, Function>(&StencilTwoSided::setFunction), "face", "function").index(oneOfTwo, faceCount)
        .method("getFunctionMask", &StencilTwoSided::getFunctionMask, "face").index(oneOfTwo, faceCount)
        .method("setFunctionMask", &StencilTwoSided::setFunctionMask, "face", "mask").index(oneOfTwo, faceCount)
        .method("getFunctionRef", &StencilTwoSided::getFunctionRef, "face").index(oneOfTwo, faceCount)
        .method("setFunctionRef", &StencilTwoSided::setFunctionRef, "face", "ref").index(oneOfTwo, faceCount)
        .method("setOperation", &StencilTwoSided::setOperation, "face", "sfail", "zfail", "zpass").index(oneOfTwo, faceCount)
        .method("getStencilFailOperation", &StencilTwoSided::getStencilFailOperation, "face").index(oneOfTwo, faceCount)
        .method("setStencilFailOperation", &StencilTwoSided::setStencilFailOperation, "face", "sfail").index(oneOfTwo, faceCount)
        .method("getStencilPassAndDepthFailOperation", &StencilTwoSided::getStencilPassAndDepthFailOperation, "face").index(oneOfTwo, faceCount)
        .method("setStencilPassAndDepthFailOperation", &StencilTwoSided::setStencilPassAndDepthFailOperation, "face", "zfail").index(oneOfTwo, faceCount)
        .method("getStencilPassAndDepthPassOperation", &StencilTwoSided::getStencilPassAndDepthPassOperation, "face").index(oneOfTwo, faceCount)
        .method("setStencilPassAndDepthPassOperation", &StencilTwoSided::setStencilPassAndDepthPassOperation, "face", "zpass").index(oneOfTwo, faceCount)
        .method("getWriteMask", &StencilTwoSided::getWriteMask, "face").index(oneOfTwo, faceCount)
        .method("setWriteMask", &StencilTwoSided::setWriteMask, "face", "mask").index(oneOfTwo, faceCount);
    // clang-format on
}

} // namespace

// The depth comparisons are spelled out here with the enumerators of osg::Depth, as no second type
// shares them.
void declareDepthAndStencil(LibraryIndex& index)
{
    declareStencil(index);
    declareStencilTwoSided(index);

    // clang-format off
    Enum<Depth::Function>(index, "osg.Depth.Function")
        .value("NEVER", Depth::NEVER)
        .value("LESS", Depth::LESS)
        .value("EQUAL", Depth::EQUAL)
        .value("LEQUAL", Depth::LEQUAL)
        .value("GREATER", Depth::GREATER)
        .value("NOTEQUAL", Depth::NOTEQUAL)
        .value("GEQUAL", Depth::GEQUAL)
        .value("ALWAYS", Depth::ALWAYS);

    // A script gives either no argument or all four; without any, the library's defaults hold:
    // LESS, a range from 0 to 1, and writing on. The range says where the depths land in the
    // buffer: with zNear 0 and zFar 0.5, a point halfway through the normalised depth is stored as
    // 0.25. The write mask is a single switch here, not a set of bits as for the stencils; with it
    // off, the test still runs but the buffer keeps its depths.
    Class<Depth, Bases<StateAttribute>>(index, "osg.Depth")
        .constructor<>()
        .constructor<Depth::Function, double, double, bool>("func", "zNear", "zFar", "writeMask")
        .method("getFunction", &Depth::getFunction)
        .method("setFunction", &Depth::setFunction, "func")
        .method("getWriteMask", &Depth::getWriteMask)
        .method("setWriteMask", &Depth::setWriteMask, "mask")
        .method("getZFar", &Depth::getZFar)
        .method("setZFar", &Depth::setZFar, "zFar")
        .method("getZNear", &Depth::getZNear)
        .method("setZNear", &Depth::setZNear, "zNear");
    // clang-format on
}

} // namespace nqlua
