/*
 * Binds the library's camera manipulators to Lua, from the common base down to the orbit,
 * trackball and spherical kinds. A class here passes most calls straight to a library member, and
 * inherited methods are bound once, on the class that a Bases list names. Where the library
 * returns several values through reference parameters, a small free function collects them in a
 * tuple, so that a script needs no objects to be filled in. The three private declaration
 * functions share no state but the index, and the public function at the end runs them with bases
 * ahead of the classes derived from them.
 */
#include "bindings/osgGA/Declarations.h"

#include <osgGA/SphericalManipulator>
#include <osgGA/TrackballManipulator>

namespace nqlua {
namespace {

using osg::Vec3d;
using osgGA::CameraManipulator;
using osgGA::OrbitManipulator;
using osgGA::SphericalManipulator;
using osgGA::StandardManipulator;
using Flags = StandardManipulator::UserInteractionFlags;

// Turns the three output parameters of the library into one tuple. The eye is the centre plus the
// rotated distance along z: with centre (0, 0, 0), distance 10 and no rotation, the result is eye
// (0, 0, 10), centre (0, 0, 0) and up (0, 1, 0).
std::tuple<Vec3d, Vec3d, Vec3d> eyeCenterUp(const OrbitManipulator& self)
{
    Vec3d eye, center, up;
    // The types of the arguments pick the overload: three vectors here, a vector and a quaternion
    // in eyeRotation.
    self.getTransformation(eye, center, up);
    return {eye, center, up};
}

// Gives the same eye as eyeCenterUp, but the orientation as a quaternion, which can be handed back
// as it is to the setTransformation that takes an eye and a rotation.
std::tuple<Vec3d, osg::Quat> eyeRotation(const OrbitManipulator& self)
{
    Vec3d eye;
    osg::Quat rotation;
    self.getTransformation(eye, rotation);
    return {eye, rotation};
}

/// The scale, distance and centre from which the manipulator would view the sphere. The arguments after the sphere
/// only stand for these results.
std::tuple<double, double, Vec3d> viewPosition(SphericalManipulator& self, const osg::BoundingSphere& bound, double,
                                               double, const Vec3d&)
{
    // The unnamed parameters are never read, so passing 1 and 2 or 0 and 0 for scale and distance
    // gives the same results. The locals start at zero, which is what a script receives for a
    // value that the call below leaves unwritten.
    double scale = 0;
    double distance = 0;
    Vec3d center;
    self.computeViewPosition(bound, scale, distance, center);
    return {scale, distance, center};
}

// Declares the two classes that other manipulators build on. Neither gets a factory or constructor
// here, so scripts meet them through derived objects. The lambda for computeHomePosition keeps the
// library's default arguments, which a member pointer would lose, and home is bound in its form
// with a time, not the one that takes an event.
void declareCameraManipulators(LibraryIndex& index)
{
    using M = CameraManipulator;
    using S = StandardManipulator;

    // clang-format off
    Class<M, Bases<osgGA::GUIEventHandler>>(index, "osgGA.CameraManipulator")
        .method("computeHomePosition", [](M& self) { self.computeHomePosition(); })
        .method("getAutoComputeHomePosition", &M::getAutoComputeHomePosition)
        .method("setAutoComputeHomePosition", &M::setAutoComputeHomePosition, "flag")
        .method("getIntersectTraversalMask", &M::getIntersectTraversalMask)
        .method("setIntersectTraversalMask", &M::setIntersectTraversalMask, "mask")
        .method("getMatrix", &M::getMatrix)
        .method("getInverseMatrix", &M::getInverseMatrix)
        .method("setByMatrix", &M::setByMatrix, "matrix")
        .method("setByInverseMatrix", &M::setByInverseMatrix, "matrix")
        .method("getNode", overload<>(&M::getNode))
        .method("setNode", &M::setNode, "node")
        .method("home", overload<double>(&M::home), "val")
        .method("setHomePosition", &M::setHomePosition, "eye", "center", "up", "autoComputeHomePosition");

    // These are bit flags, and DEFAULT_SETTINGS is itself a combination of others. The orbit and
    // trackball factories take this type.
    Enum<Flags>(index, "osgGA.StandardManipulator.UserInteractionFlags")
        .value("UPDATE_MODEL_SIZE", S::UPDATE_MODEL_SIZE)
        .value("COMPUTE_HOME_USING_BBOX", S::COMPUTE_HOME_USING_BBOX)
        .value("PROCESS_MOUSE_WHEEL", S::PROCESS_MOUSE_WHEEL)
        .value("SET_CENTER_ON_WHEEL_FORWARD_MOVEMENT", S::SET_CENTER_ON_WHEEL_FORWARD_MOVEMENT)
        .value("DEFAULT_SETTINGS", S::DEFAULT_SETTINGS);

    // What is bound here reaches orbit and trackball manipulators through their bases, but not the
    // spherical one, which does not derive from this class.
    Class<S, Bases<M>>(index, "osgGA.StandardManipulator")
        .method("finishAnimation", &S::finishAnimation)
        .method("getAllowThrow", &S::getAllowThrow)
        .method("setAllowThrow", &S::setAllowThrow, "allow")
        .method("getAnimationTime", &S::getAnimationTime)
        .method("setAnimationTime", &S::setAnimationTime, "t")
        .method("getVerticalAxisFixed", &S::getVerticalAxisFixed)
        .method("setVerticalAxisFixed", &S::setVerticalAxisFixed, "vaf")
        .method("isAnimating", &S::isAnimating);
    // clang-format on
}

// Both classes can be made with or without flags; without them the library's own default applies.
// The two forms of setTransformation differ in what they keep: an eye with a rotation leaves the
// distance as it was and moves the centre, whereas eye, centre and up set the distance to the
// length between eye and centre.
void declareOrbitManipulators(LibraryIndex& index)
{
    using O = OrbitManipulator;
    using T = osgGA::TrackballManipulator;

    // clang-format off
    Class<O, Bases<StandardManipulator>>(index, "osgGA.OrbitManipulator")
        .factory([](Flags flags) { return new O(flags); }, "flags")
        .factory([] { return new O; })
        .method("getCenter", &O::getCenter)
        .method("setCenter", &O::setCenter, "center")
        .method("getDistance", &O::getDistance)
        .method("setDistance", &O::setDistance, "dist")
        .method("getElevation", &O::getElevation)
        .method("setElevation", &O::setElevation, "elevation")
        .method("getHeading", &O::getHeading)
        .method("setHeading", &O::setHeading, "azimuth")
        .method("getRotation", &O::getRotation)
        .method("setRotation", &O::setRotation, "rotation")
        .method("getTrackballSize", &O::getTrackballSize)
        .method("setTrackballSize", &O::setTrackballSize, "size")
        .method("getWheelZoomFactor", &O::getWheelZoomFactor)
        .method("setWheelZoomFactor", &O::setWheelZoomFactor, "zoomFactor")
        .method("getEyeCenterUp", eyeCenterUp).listed<>()
        .method("getEyeRotation", eyeRotation).listed<>()
        .method("setTransformation", overload<const Vec3d&, const osg::Quat&>(&O::setTransformation), "eye", "rotation")
        .method("setTransformation", overload<const Vec3d&, const Vec3d&, const Vec3d&>(&O::setTransformation), "eye", "center", "up");

    // Only the factories are needed, since the whole orbit interface comes through the base.
    Class<T, Bases<O>>(index, "osgGA.TrackballManipulator")
        .factory([](Flags flags) { return new T(flags); }, "flags")
        .factory([] { return new T; });
    // clang-format on
}

// The base is CameraManipulator, so the throw, centre, distance and angle methods are bound again
// here, although the orbit classes have methods of the same names. Dropping them as duplicates
// would take them away from scripts.
void declareSphericalManipulator(LibraryIndex& index)
{
    using S = SphericalManipulator;

    // clang-format off
    Enum<S::RotationMode>(index, "osgGA.SphericalManipulator.RotationMode")
        .value("ELEVATION_HEADING", S::ELEVATION_HEADING)
        .value("HEADING", S::HEADING)
        .value("ELEVATION", S::ELEVATION)
        .value("MAP", S::MAP);

    // The library has only the misspelt getter of the elevation, which scripts know by both names.
    Class<S, Bases<CameraManipulator>>(index, "osgGA.SphericalManipulator")
        .constructor<>()
        .method("computeViewPosition", viewPosition, "bound", "scale", "distance", "center").listed<>()
        .method("zoomOn", &S::zoomOn, "bound")
        .method("getAllowThrow", &S::getAllowThrow)
        .method("setAllowThrow", &S::setAllowThrow, "allowThrow")
        .method("getCenter", &S::getCenter)
        .method("setCenter", &S::setCenter, "center")
        .method("getDistance", &S::getDistance)
        .method("setDistance", &S::setDistance, "dist")
        .method("getHomeDistance", &S::getHomeDistance)
        .method("getElevation", &S::getElevtion)
        .method("getElevtion", &S::getElevtion)
        .method("setElevation", &S::setElevation, "elevation")
        .method("getHeading", &S::getHeading)
        .method("setHeading", &S::setHeading, "azimuth")
        .method("getMinimumZoomScale", &S::getMinimumZoomScale)
        .method("setMinimumZoomScale", &S::setMinimumZoomScale, "val")
        .method("getRotationMode", &S::getRotationMode)
        .method("setRotationMode", &S::setRotationMode, "mode")
        .method("getScroolWheelZoomDelta", &S::getScroolWheelZoomDelta)
        .method("setScroolWheelZoomDelta", &S::setScroolWheelZoomDelta, "zoomDelta");
    // clang-format on
}

} // namespace

void declareManipulators(LibraryIndex& index)
{
    // This call goes first because the two that follow name its classes as their bases.
    declareCameraManipulators(index);
    declareOrbitManipulators(index);
    declareSphericalManipulator(index);
}

} // namespace nqlua
