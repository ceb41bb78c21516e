/*
 * Declares the clip plane, the scissor rectangle and the viewport as state attributes that scripts
 * can make and change. Most methods are bound straight to the library's. The edges and sizes of
 * the last two are accessors that return a reference, which declareField() turns into a reader and
 * a setter of one name, told apart by the argument.
 */
#include "bindings/osg/Declarations.h"

#include <osg/ClipPlane>
#include <osg/Scissor>
#include <osg/Viewport>

namespace nqlua {
namespace {

using osg::ClipPlane;
using osg::Scissor;
using osg::StateAttribute;
using osg::Viewport;

/// Declares a number that `name()` reads and `name(value)` sets.
template <class T, class Number, Number& (T::*field)()>
void declareField(Class<T, Bases<StateAttribute>>& type, const char* name, const char* parameter)
{
    // clang-format off
    type.method(name, [](T& self) { return (self.*field)(); })
        .method(name, [](T& self, Number value) { (self.*field)() = value; }, parameter);
    // clang-format on
}

} // namespace

void declareClipping(LibraryIndex& index)
{
    // clang-format off
    Class<ClipPlane, Bases<StateAttribute>>(index, "osg.ClipPlane")
        .constructor<unsigned>("no")
        .constructor<unsigned, double, double, double, double>("no", "a", "b", "c", "d")
        .method("getClipPlane", &ClipPlane::getClipPlane)
        .method("setClipPlane", overload<double, double, double, double>(&ClipPlane::setClipPlane), "a", "b", "c", "d");

    // Kept in a variable, unlike the clip plane, because declareField() adds to the declaration
    // after the chain has ended.
    Class<Scissor, Bases<StateAttribute>> scissor(index, "osg.Scissor");
    scissor.constructor<>()
        .method("setScissor", &Scissor::setScissor, "x", "y", "width", "height");
    // The signature with int& picks the accessor that returns a reference over the const one of
    // the same name, which returns a copy that could not be assigned to.
    declareField<Scissor, int, &Scissor::x>(scissor, "x", "x");
    declareField<Scissor, int, &Scissor::y>(scissor, "y", "y");
    declareField<Scissor, int, &Scissor::width>(scissor, "width", "width");
    declareField<Scissor, int, &Scissor::height>(scissor, "height", "height");

    Class<Viewport, Bases<StateAttribute>> viewport(index, "osg.Viewport");
    viewport.constructor<>()
        .constructor<double, double, double, double>("x", "y", "width", "height")
        .method("aspectRatio", &Viewport::aspectRatio)
        .method("computeWindowMatrix", &Viewport::computeWindowMatrix)
        .method("setViewport", &Viewport::setViewport, "x", "y", "width", "height")
        .method("valid", &Viewport::valid);
    // The viewport keeps doubles, so fractions survive here that the scissor's integers cannot
    // hold.
    declareField<Viewport, double, &Viewport::x>(viewport, "x", "value");
    declareField<Viewport, double, &Viewport::y>(viewport, "y", "value");
    declareField<Viewport, double, &Viewport::width>(viewport, "width", "value");
    declareField<Viewport, double, &Viewport::height>(viewport, "height", "value");
    // clang-format on
}

} // namespace nqlua
