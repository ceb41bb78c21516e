/*
 * Declares OSG's double-precision vectors to scripts as osg.Vec2, osg.Vec3 and osg.Vec4. Two
 * templates hold the members that several sizes share, and declareVectors applies them after
 * adding the constructors of each size. Vec2 goes through the first template alone; Vec3 and Vec4
 * go through both.
 */
#include "bindings/osg/Declarations.h"
#include "bindings/osg/Math.h"

namespace nqlua {
namespace {

using osg::Vec2d;
using osg::Vec3d;
using osg::Vec4d;

// Relies on normalize() changing the vector in place and returning the length it had: (3, 0, 4)
// returns 5 and becomes (0.6, 0, 0.8). A vector of length zero stays as it is and returns 0.
template <class Vector>
void declareCommonMembers(Class<Vector>& type)
{
    // clang-format off
    type.method("length", &Vector::length)
        .method("length2", &Vector::length2)
        .method("normalize", &Vector::normalize)
        .operation(Operator::Add, [](const Vector& a, const Vector& b) { return a + b; })
        .operation(Operator::Subtract, [](const Vector& a, const Vector& b) { return a - b; });
    // The component count comes from the vector type itself, 2, 3 or 4, so it cannot drift from
    // the size being declared.
    declareComponents(type, Vector::num_components);
    // clang-format on
}

/// What a vector in the plane lacks.
template <class Vector>
void declareProducts(Class<Vector>& type)
{
    // clang-format off
    type.function("dot", [](const Vector& a, const Vector& b) { return a * b; }, "v1", "v2")
        .operation(Operator::Multiply, [](const Vector& v, double factor) { return v * factor; })
        .operation(Operator::Multiply, [](const Vector& v, const osg::Matrixd& m) { return v * m; })
        .operation(Operator::Divide, [](const Vector& v, double divisor) { return v / divisor; });
    // clang-format on
}

} // namespace

void declareVectors(LibraryIndex& index)
{
    // clang-format off
    declareCommonMembers(Class<Vec2d>(index, "osg.Vec2")
                             .constructor<>()
                             .constructor<Vec2d>("v")
                             .constructor<double, double>("x", "y"));

    Class<Vec3d> vec3(index, "osg.Vec3");
    // The cross product depends on the order of its arguments: (1, 0, 0) with (0, 1, 0) gives (0,
    // 0, 1), and swapping them gives (0, 0, -1).
    vec3.constructor<>()
        .constructor<Vec3d>("v")
        .constructor<double, double, double>("x", "y", "z")
        .function("cross", [](const Vec3d& a, const Vec3d& b) { return a ^ b; }, "v1", "v2");
    declareCommonMembers(vec3);
    // Multiply gets two right-hand types here, a number and a matrix. The vector stands left of
    // the matrix as a row, so a translation by (1, 0, 0) takes (2, 3, 4) to (3, 3, 4).
    declareProducts(vec3);

    Class<Vec4d> vec4(index, "osg.Vec4");
    vec4.constructor<>()
        .constructor<Vec4d>("v")
        .constructor<double, double, double, double>("x", "y", "z", "w");
    declareCommonMembers(vec4);
    declareProducts(vec4);
    // clang-format on
}

} // namespace nqlua
