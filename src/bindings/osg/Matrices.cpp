/*
 * Declares quaternions and two kinds of matrix for scripts: osg.Matrix, a plain value, and
 * osg.RefMatrix, a shared object. Library calls that answer through output parameters are wrapped
 * to return tuples instead. Members common to both matrices come from one template, which
 * declareMatrices runs once for each after their own constructors. Angles passed to rotate are in
 * radians, while perspectiveOf gives its field of view in degrees.
 */
#include "bindings/osg/Declarations.h"
#include "bindings/osg/Math.h"

#include <osg/Matrix>
#include <osg/Quat>

namespace nqlua {
namespace {

using osg::Matrixd;
using osg::Quat;
using osg::RefMatrixd;
using osg::Vec3d;
using osg::Vec3f;

// The library writes its answer into the two locals, which then leave as one tuple, the angle in
// radians first.
std::tuple<double, Vec3f> angleAndAxis(const Quat& self)
{
    double angle = 0;
    Vec3f axis;
    self.getRotate(angle, axis);
    return {angle, axis};
}

/// Translation, rotation, scale and scale orientation.
std::tuple<Vec3f, Quat, Vec3f, Quat> decompose(const Matrixd& self)
{
    std::tuple<Vec3f, Quat, Vec3f, Quat> parts;
    // The tuple's elements are passed by reference in their order, so the tuple type must list
    // them just as the library's parameters do. Swapping the two Vec3f or the two Quat would still
    // compile but mix up the results.
    std::apply([&](auto&... part) { self.decompose(part...); }, parts);
    return parts;
}

// Supplies the bound for both indices of getItem and setItem, whatever the matrix. They address
// element 4 * row + column, so row 2, column 3 is element 11 and the last is 15. Without a bound
// of its own, column 5 of row 0 would quietly reach row 1, column 1.
unsigned sideLength(const Matrixd&)
{
    return 4;
}

/// What a matrix value and a shared matrix have in common; their other constructors come first.
template <class Type>
void declareMatrixMembers(Type& type)
{
    using D = double;
    // clang-format off
    type.template constructor<D, D, D, D, D, D, D, D, D, D, D, D, D, D, D, D>(
            "a00", "a01", "a02", "a03", "a10", "a11", "a12", "a13",
            "a20", "a21", "a22", "a23", "a30", "a31", "a32", "a33")
        .method("decompose", decompose).template listed<>()
        .method("getPerspective", perspectiveOf).template listed<>()
        .method("getItem", [](const Matrixd& self, unsigned row, unsigned column) { return self.ptr()[4 * row + column]; }, "row", "column")
        .index(" row < 4 ", sideLength)
        .index(" column < 4 ", sideLength)
        .method("setItem", [](Matrixd& self, unsigned row, unsigned column, double val) { self.ptr()[4 * row + column] = val; }, "row", "column", "val")
        .index(" row < 4 ", sideLength)
        .index(" column < 4 ", sideLength)
        .method("getRotate", &Matrixd::getRotate)
        .method("setRotate", &Matrixd::setRotate, "rot")
        .method("getScale", &Matrixd::getScale)
        .method("getTrans", [](const Matrixd& self) { return Vec3f(self.getTrans()); })
        .method("setTrans", overload<const Vec3d&>(&Matrixd::setTrans), "trans")
        .method("isIdentity", &Matrixd::isIdentity)
        .method("isNaN", &Matrixd::isNaN)
        .method("postMult", overload<const Matrixd&>(&Matrixd::postMult), "matrix")
        .method("preMult", overload<const Matrixd&>(&Matrixd::preMult), "matrix");
    // clang-format on
}

void declareQuat(LibraryIndex& index)
{
    // clang-format off
    Class<Quat> quat(index, "osg.Quat");
    // Vectors go in with double precision, but rotate returns a Vec3f, so its result is rounded to
    // single precision.
    quat.constructor<>()
        .constructor<double, double, double, double>("x", "y", "z", "w")
        .constructor<double, Vec3d>("angle", "v")
        .method("getRotate", angleAndAxis).listed<>()
        .method("inverse", &Quat::inverse).listed<>()
        .method("length", &Quat::length)
        .method("length2", &Quat::length2)
        .method("rotate", [](const Quat& self, const Vec3d& vec) { return Vec3f(self * vec); }, "vec")
        .method("set", overload<double, double, double, double>(&Quat::set), "x", "y", "z", "w")
        .method("slerp", &Quat::slerp, "t", "q1", "q2")
        .operation(Operator::Add, [](const Quat& a, const Quat& b) { return a + b; })
        .operation(Operator::Subtract, [](const Quat& a, const Quat& b) { return a - b; })
        .operation(Operator::Multiply, [](const Quat& a, const Quat& b) { return a * b; });
    // Adds x, y, z and w, which are elements 0 to 3. The count must not exceed 4, the number of
    // names in declareComponents.
    declareComponents(quat, 4);
    // clang-format on
}

} // namespace

std::tuple<double, double, double, double> perspectiveOf(const osg::Matrixd& matrix)
{
    double fovy = 0, aspectRatio = 0, zNear = 0, zFar = 0;
    // An empty tuple value sets all four numbers to 0, whatever the library may have written into
    // the locals before it gave up. The identity matrix, for example, ends here.
    if (!matrix.getPerspective(fovy, aspectRatio, zNear, zFar))
        return {};
    return {fovy, aspectRatio, zNear, zFar};
}

void declareMatrices(LibraryIndex& index)
{
    declareQuat(index);

    // clang-format off
    Class<Matrixd> matrix(index, "osg.Matrix");
    // Products follow the library's row vectors, so the left factor acts first: scaling by 2 and
    // then moving x by 1 takes 3 to 7, the reverse order takes it to 8. The factory copies a
    // shared matrix into a new value.
    matrix.constructor<>()
        .constructor<Matrixd>("v")
        .factory([](const RefMatrixd& v) { return Matrixd(v); }, "v")
        .function("inverse", &Matrixd::inverse, "matrix")
        .function("ortho", &Matrixd::ortho, "left", "right", "bottom", "top", "zNear", "zFar")
        .function("ortho2D", &Matrixd::ortho2D, "left", "right", "bottom", "top")
        .function("rotate", overload<double, double, double, double>(&Matrixd::rotate), "angle", "x", "y", "z")
        .function("rotate", overload<double, const Vec3d&>(&Matrixd::rotate), "angle", "vector")
        .function("rotate", overload<const Quat&>(&Matrixd::rotate), "rot")
        .function("scale", overload<double, double, double>(&Matrixd::scale), "x", "y", "z")
        .function("scale", overload<const Vec3d&>(&Matrixd::scale), "scale")
        .function("transform3x3", overload<const Vec3d&, const Matrixd&>(&Matrixd::transform3x3), "vec", "matrix")
        .function("translate", overload<double, double, double>(&Matrixd::translate), "x", "y", "z")
        .function("translate", overload<const Vec3d&>(&Matrixd::translate), "trans")
        .operation(Operator::Multiply, [](const Matrixd& a, const Matrixd& b) { return a * b; });
    declareMatrixMembers(matrix);

    // asMatrix returns by value, so later changes to its result do not reach the shared matrix.
    // The lambdas written for Matrixd serve here too, because RefMatrixd derives from it.
    Class<RefMatrixd, Bases<osg::Object>> refMatrix(index, "osg.RefMatrix");
    refMatrix.constructor<>()
        .constructor<Matrixd>("v")
        .method("asMatrix", [](const Matrixd& self) { return self; });
    declareMatrixMembers(refMatrix);
    // clang-format on
}

} // namespace nqlua
