/*
 * Gives Lua the keyframe paths of OpenSceneGraph: control points, the path that interpolates
 * between them, and the node callback that plays a path. The library returns matrices through
 * reference arguments, so small adapters create the result, let the library fill it and return it
 * by value. The adapters drop the library's success flag, which means that an empty path shows up
 * as a default result and not as an error.
 */
#include "bindings/osg/Declarations.h"

#include <osg/AnimationPath>

namespace nqlua {
namespace {

using osg::AnimationPath;
using osg::AnimationPathCallback;
using osg::Matrixd;
using osg::Quat;
using osg::Vec3d;
using ControlPoint = AnimationPath::ControlPoint;

/// The control point at that time; the one that an empty path starts from where it has none.
ControlPoint controlPointAt(const AnimationPath& self, double time)
{
    // Starts at the origin with no rotation and a scale of one; an empty path leaves it so.
    ControlPoint point;
    self.getInterpolatedControlPoint(time, point);
    return point;
}

// On an empty path the library does not touch the matrix, so the script receives the identity.
Matrixd matrixAt(const AnimationPath& self, double time)
{
    Matrixd matrix;
    self.getMatrix(time, matrix);
    return matrix;
}

// As with the forward matrix, an empty path yields the identity.
Matrixd inverseAt(const AnimationPath& self, double time)
{
    Matrixd matrix;
    self.getInverse(time, matrix);
    return matrix;
}

/// The path fills a copy of the script's matrix, which so stays as it was.
template <bool (AnimationPath::*get)(double, Matrixd&) const>
void fillCopy(const AnimationPath& self, double time, Matrixd matrix)
{
    (self.*get)(time, matrix);
}

// Takes the getter as a template argument, so one adapter serves both the matrix and the inverse
// of a control point.
template <void (ControlPoint::*get)(Matrixd&) const>
Matrixd matrixOf(const ControlPoint& self)
{
    Matrixd matrix;
    (self.*get)(matrix);
    return matrix;
}

} // namespace

void declareAnimation(LibraryIndex& index)
{
    // clang-format off
    Enum<AnimationPath::LoopMode>(index, "osg.AnimationPath.LoopMode")
        .value("SWING", AnimationPath::SWING)
        .value("LOOP", AnimationPath::LOOP)
        .value("NO_LOOPING", AnimationPath::NO_LOOPING);

    // Interpolation writes into the point it is called on: with ratio 0.25 between x = 0 and x =
    // 8, x becomes 2. Positions and scales blend linearly, rotations by slerp.
    Class<ControlPoint>(index, "osg.AnimationPath.ControlPoint")
        .constructor<>()
        .constructor<Vec3d, Quat>("position", "rotation")
        .constructor<Vec3d, Quat, Vec3d>("position", "rotation", "scale")
        .method("getInverse", matrixOf<&ControlPoint::getInverse>)
        .method("getMatrix", matrixOf<&ControlPoint::getMatrix>)
        .method("getPosition", &ControlPoint::getPosition)
        .method("setPosition", &ControlPoint::setPosition, "position")
        .method("getRotation", &ControlPoint::getRotation)
        .method("setRotation", &ControlPoint::setRotation, "rotation")
        .method("getScale", &ControlPoint::getScale)
        .method("setScale", &ControlPoint::setScale, "scale")
        .method("interpolate", overload<double, const ControlPoint&, const ControlPoint&>(&ControlPoint::interpolate), "ratio", "first", "second");

    // Inserting at a time already present replaces that point. The loop mode maps times outside
    // the path: with points from 2 to 6, time 9 is read as 5 under LOOP, as 3 under SWING, and as
    // the last point under NO_LOOPING.
    Class<AnimationPath>(index, "osg.AnimationPath")
        .constructor<>()
        .method("clear", &AnimationPath::clear)
        .method("empty", &AnimationPath::empty)
        .method("getFirstTime", &AnimationPath::getFirstTime)
        .method("getLastTime", &AnimationPath::getLastTime)
        .method("getPeriod", &AnimationPath::getPeriod)
        .method("getInterpolatedControlPoint", controlPointAt, "time")
        .method("getInverse", fillCopy<&AnimationPath::getInverse>, "time", "matrix")
        .method("getInverse", inverseAt, "time")
        .method("getMatrix", matrixAt, "time")
        .method("getMatrix", fillCopy<&AnimationPath::getMatrix>, "time", "matrix")
        .method("insert", &AnimationPath::insert, "time", "cp")
        .method("getLoopMode", &AnimationPath::getLoopMode)
        .method("setLoopMode", &AnimationPath::setLoopMode, "mode");

    // The offset is subtracted before the multiplier applies: 10 seconds after the start, with
    // offset 4 and multiplier 2, the animation time is 12.
    Class<AnimationPathCallback, Bases<osg::NodeCallback>>(index, "osg.AnimationPathCallback")
        .constructor<>()
        .method("getAnimationPath", overload<>(&AnimationPathCallback::getAnimationPath))
        .method("getAnimationTime", &AnimationPathCallback::getAnimationTime)
        .method("getPause", &AnimationPathCallback::getPause)
        .method("setPause", &AnimationPathCallback::setPause, "b")
        .method("getPivotPoint", &AnimationPathCallback::getPivotPoint)
        .method("setPivotPoint", &AnimationPathCallback::setPivotPoint, "pivot")
        .method("getTimeMultiplier", &AnimationPathCallback::getTimeMultiplier)
        .method("setTimeMultiplier", &AnimationPathCallback::setTimeMultiplier, "multiplier")
        .method("getTimeOffset", &AnimationPathCallback::getTimeOffset)
        .method("setTimeOffset", &AnimationPathCallback::setTimeOffset, "offset")
        .method("getUseInverseMatrix", &AnimationPathCallback::getUseInverseMatrix)
        .method("setUseInverseMatrix", &AnimationPathCallback::setUseInverseMatrix, "useInverseMatrix")
        .method("reset", &AnimationPathCallback::reset);
    // clang-format on
}

} // namespace nqlua
