/*
 * Declares OSG's transform nodes and the projection node to the script index. The base
 * osg.Transform comes first, followed by the matrix, position-attitude and automatic kinds that
 * build on it; the projection node is a plain group. The entries bind library methods directly, so
 * the stored state and its rules live in the library's nodes. Where a C++ overload has to be
 * chosen, the two forms get separate script names.
 */
#include "bindings/osg/Declarations.h"

#include <osg/AutoTransform>
#include <osg/MatrixTransform>
#include <osg/PositionAttitudeTransform>
#include <osg/Projection>

namespace nqlua {
namespace {

using osg::AutoTransform;
using osg::MatrixTransform;
using osg::PositionAttitudeTransform;
using osg::Projection;
using osg::Transform;

// The rotate mode enum is declared ahead of the class whose getter and setter use it.
void declareAutoTransform(LibraryIndex& index)
{
    // clang-format off
    Enum<AutoTransform::AutoRotateMode>(index, "osg.AutoTransform.AutoRotateMode")
        .value("NO_ROTATION", AutoTransform::NO_ROTATION)
        .value("ROTATE_TO_SCREEN", AutoTransform::ROTATE_TO_SCREEN)
        .value("ROTATE_TO_CAMERA", AutoTransform::ROTATE_TO_CAMERA)
        .value("ROTATE_TO_AXIS", AutoTransform::ROTATE_TO_AXIS);

    // The library overloads setScale, so the number form keeps that name and the vector form
    // becomes setScaleVec. getScale returns a vector in both cases: after setScale(2) it gives 2
    // on all three axes. The axis and normal matter when the mode is ROTATE_TO_AXIS.
    Class<AutoTransform, Bases<Transform>>(index, "osg.AutoTransform")
        .constructor<>()
        .method("asAutoTransform", &AutoTransform::asAutoTransform)
        .method("computeBound", &AutoTransform::computeBound)
        .method("getAutoRotateMode", &AutoTransform::getAutoRotateMode)
        .method("setAutoRotateMode", &AutoTransform::setAutoRotateMode, "val")
        .method("getAutoScaleToScreen", &AutoTransform::getAutoScaleToScreen)
        .method("setAutoScaleToScreen", &AutoTransform::setAutoScaleToScreen, "val")
        .method("getAutoScaleTransitionWidthRatio", &AutoTransform::getAutoScaleTransitionWidthRatio)
        .method("setAutoScaleTransitionWidthRatio", &AutoTransform::setAutoScaleTransitionWidthRatio, "val")
        .method("getAutoUpdateEyeMovementTolerance", &AutoTransform::getAutoUpdateEyeMovementTolerance)
        .method("setAutoUpdateEyeMovementTolerance", &AutoTransform::setAutoUpdateEyeMovementTolerance, "val")
        .method("getAxis", &AutoTransform::getAxis)
        .method("setAxis", &AutoTransform::setAxis, "axis")
        .method("getMaximumScale", &AutoTransform::getMaximumScale)
        .method("setMaximumScale", &AutoTransform::setMaximumScale, "scale")
        .method("getMinimumScale", &AutoTransform::getMinimumScale)
        .method("setMinimumScale", &AutoTransform::setMinimumScale, "scale")
        .method("getNormal", &AutoTransform::getNormal)
        .method("setNormal", &AutoTransform::setNormal, "normal")
        .method("getPivotPoint", &AutoTransform::getPivotPoint)
        .method("setPivotPoint", &AutoTransform::setPivotPoint, "val")
        .method("getPosition", &AutoTransform::getPosition)
        .method("setPosition", &AutoTransform::setPosition, "pos")
        .method("getRotation", &AutoTransform::getRotation)
        .method("setRotation", &AutoTransform::setRotation, "quat")
        .method("getScale", &AutoTransform::getScale)
        .method("setScale", overload<double>(&AutoTransform::setScale), "scale")
        .method("setScaleVec", overload<const osg::Vec3d&>(&AutoTransform::setScale), "scale");
    // clang-format on
}

} // namespace

void declareTransforms(LibraryIndex& index)
{
    // clang-format off
    Enum<Transform::ReferenceFrame>(index, "osg.Transform.ReferenceFrame")
        .value("RELATIVE_RF", Transform::RELATIVE_RF)
        .value("ABSOLUTE_RF", Transform::ABSOLUTE_RF)
        .value("ABSOLUTE_RF_INHERIT_VIEWPOINT", Transform::ABSOLUTE_RF_INHERIT_VIEWPOINT);

    // The library's asMatrixTransform gives null for a node that is not a MatrixTransform, so
    // scripts can use it to test the kind of a node.
    Class<Transform, Bases<osg::Group>>(index, "osg.Transform")
        .constructor<>()
        .method("asMatrixTransform", &Transform::asMatrixTransform)
        .method("getReferenceFrame", &Transform::getReferenceFrame)
        .method("setReferenceFrame", &Transform::setReferenceFrame, "frame");

    // OSG multiplies row vectors from the left, so preMult applies the new matrix before the
    // present one and postMult after it. With a present scale of 2 and a new shift of 5, x = 1
    // becomes (1 + 5) * 2 = 12 with preMult and 1 * 2 + 5 = 7 with postMult.
    Class<MatrixTransform, Bases<Transform>>(index, "osg.MatrixTransform")
        .constructor<>()
        .method("getMatrix", &MatrixTransform::getMatrix)
        .method("setMatrix", &MatrixTransform::setMatrix, "matrix")
        .method("postMult", &MatrixTransform::postMult, "matrix")
        .method("preMult", &MatrixTransform::preMult, "matrix");

    // The library subtracts the pivot, scales, rotates, then adds the position. Without rotation,
    // pivot 1, scale 2 and position 10 take x = 3 to (3 - 1) * 2 + 10 = 14. setScale takes a
    // vector here, unlike the one of osg.AutoTransform.
    Class<PositionAttitudeTransform, Bases<Transform>>(index, "osg.PositionAttitudeTransform")
        .constructor<>()
        .method("getAttitude", &PositionAttitudeTransform::getAttitude)
        .method("setAttitude", &PositionAttitudeTransform::setAttitude, "attitude")
        .method("getPivotPoint", &PositionAttitudeTransform::getPivotPoint)
        .method("setPivotPoint", &PositionAttitudeTransform::setPivotPoint, "pivot")
        .method("getPosition", &PositionAttitudeTransform::getPosition)
        .method("setPosition", &PositionAttitudeTransform::setPosition, "pos")
        .method("getScale", &PositionAttitudeTransform::getScale)
        .method("setScale", &PositionAttitudeTransform::setScale, "scale");

    // Derives from Group and not from Transform, so it has no reference frame: its matrix is the
    // projection used for the children, not a placement of them.
    Class<Projection, Bases<osg::Group>>(index, "osg.Projection")
        .constructor<>()
        .method("getMatrix", &Projection::getMatrix)
        .method("setMatrix", &Projection::setMatrix, "mat");
    // clang-format on

    declareAutoTransform(index);
}

} // namespace nqlua
