/*
 * Makes boxes, spheres and planes available to Lua as plain values. Boxes and planes are handled
 * in double precision and spheres in single precision. Where the library overloads a function, a
 * lambda or an explicit argument list picks the variant.
 */
#include "bindings/osg/Declarations.h"

#include <osg/BoundingSphere>
#include <osg/Plane>

namespace nqlua {
namespace {

using osg::Plane;
using osg::Vec3d;
using osg::Vec3f;
using Box = osg::BoundingBoxd;
using Sphere = osg::BoundingSpheref;

// A new box is empty and invalid, and the first point added makes it valid. For corners (0, 0, 0)
// and (2, 4, 4) the radius is half the diagonal, 3, and radius2 is 9. Bits 0, 1 and 2 of a corner
// index choose the maximum of x, y and z, so corner 5 is (2, 0, 4). The min and max lambdas return
// copies; changing one does not move the box.
void declareBoundingVolumes(LibraryIndex& index)
{
    // clang-format off
    Class<Box>(index, "osg.BoundingBox")
        .constructor<>()
        .constructor<Box>("other")
        .constructor<Vec3d, Vec3d>("min", "max")
        .method("center", &Box::center)
        .method("contains", overload<const Vec3d&>(&Box::contains), "point")
        .method("corner", &Box::corner, "pos")
        .method("expandBy", [](Box& self, const Vec3d& vec) { self.expandBy(vec); }, "vec")
        .method("expandBy", [](Box& self, double x, double y, double z) { self.expandBy(x, y, z); }, "x", "y", "z")
        .method("expandBy", [](Box& self, const Box& bb) { self.expandBy(bb); }, "bb")
        .method("max", [](const Box& self) { return self._max; })
        .method("min", [](const Box& self) { return self._min; })
        .method("radius", &Box::radius)
        .method("radius2", &Box::radius2)
        .method("set", overload<const Vec3d&, const Vec3d&>(&Box::set), "min", "max")
        .method("valid", &Box::valid)
        .method("xMax", &Box::xMax)
        .method("xMin", &Box::xMin)
        .method("yMax", &Box::yMax)
        .method("yMin", &Box::yMin)
        .method("zMax", &Box::zMax)
        .method("zMin", &Box::zMin);

    // A new sphere has a negative radius, which marks it as invalid. Expanding encloses both
    // spheres and may move the centre: unit spheres at x = 0 and x = 4 give centre 2 and radius 3.
    Class<Sphere>(index, "osg.BoundingSphere")
        .constructor<>()
        .constructor<Vec3f, float>("center", "radius")
        .constructor<Sphere>("other")
        .method("center", &Sphere::center)
        .method("contains", &Sphere::contains, "point")
        .method("expandBy", [](Sphere& self, const Sphere& bs) { self.expandBy(bs); }, "bs")
        .method("radius", &Sphere::radius)
        .method("radius2", &Sphere::radius2);
    // clang-format on
}

// A plane from normal (0, 0, 1) and point (0, 0, 5) has d = -5, so a point at z = 8 has distance
// 3. Distances are true lengths only while the normal has unit length. The intersect methods
// return 1 in front, -1 behind and 0 when cut: a sphere centred there gives 1 with radius 2 and 0
// with radius 4. The method transformProvidingInverse expects an already inverted matrix, while
// transform inverts its argument itself.
void declarePlane(LibraryIndex& index)
{
    // clang-format off
    Class<Plane>(index, "osg.Plane")
        .constructor<>()
        .constructor<Plane>("other")
        .constructor<double, double, double, double>("a", "b", "c", "d")
        .constructor<Vec3d, Vec3d, Vec3d>("v1", "v2", "v3")
        .constructor<Vec3d, Vec3d>("norm", "point")
        .method("asVec4", &Plane::asVec4)
        .method("calculateUpperLowerBBCorners", &Plane::calculateUpperLowerBBCorners)
        .method("distance", overload<const Vec3d&>(&Plane::distance), "v")
        .method("dotProductNormal", overload<const Vec3d&>(&Plane::dotProductNormal), "v")
        .method("flip", &Plane::flip)
        .method("getNormal", &Plane::getNormal)
        .method("intersectWithBox", overload<const osg::BoundingBoxf&>(&Plane::intersect), "bs")
        .method("intersectWithSphere", overload<const Sphere&>(&Plane::intersect), "bs")
        .method("isNaN", &Plane::isNaN)
        .method("makeUnitLength", &Plane::makeUnitLength)
        .method("set", overload<const Plane&>(&Plane::set), "other")
        .method("set", overload<double, double, double, double>(&Plane::set), "a", "b", "c", "d")
        .method("set", overload<const Vec3d&, const Vec3d&, const Vec3d&>(&Plane::set), "v1", "v2", "v3")
        .method("set", overload<const Vec3d&, const Vec3d&>(&Plane::set), "norm", "point")
        .method("setAsVec4", overload<const osg::Vec4d&>(&Plane::set), "vec")
        .method("transform", &Plane::transform, "m")
        .method("transformProvidingInverse", &Plane::transformProvidingInverse, "m")
        .method("valid", &Plane::valid);
    // clang-format on
}

} // namespace

void declareBounds(LibraryIndex& index)
{
    declareBoundingVolumes(index);
    declarePlane(index);
}

} // namespace nqlua
