/*
 * Declares to scripts the attributes that shape how a texture unit makes its coordinates, picks
 * its mipmap level and mixes its colour with the incoming one. Every class here has StateAttribute
 * as its base, so a script creates one, sets it up and hands it to a state set for a given unit.
 * The methods are bound straight to the library, and the values they take are not checked here.
 */
#include "bindings/osg/Declarations.h"

#include <osg/TexEnv>
#include <osg/TexEnvCombine>
#include <osg/TexEnvFilter>
#include <osg/TexGen>
#include <osg/TexMat>

namespace nqlua {
namespace {

using osg::StateAttribute;
using osg::TexEnv;
using osg::TexEnvCombine;
using osg::TexEnvFilter;
using osg::TexGen;
using osg::TexMat;

// The library passes combine functions, sources and operands as plain GL integers. The signatures
// in angle brackets put the enums in their place, so that scripts see named types; a new accessor
// of this kind needs its signature too, or it would show a bare number.
void declareTexEnvCombine(LibraryIndex& index)
{
    using Combine = TexEnvCombine::CombineParam;
    using Source = TexEnvCombine::SourceParam;
    using Operand = TexEnvCombine::OperandParam;
    // clang-format off
    Enum<Combine>(index, "osg.TexEnvCombine.CombineParam")
        .value("REPLACE", TexEnvCombine::REPLACE)
        .value("MODULATE", TexEnvCombine::MODULATE)
        .value("ADD", TexEnvCombine::ADD)
        .value("ADD_SIGNED", TexEnvCombine::ADD_SIGNED)
        .value("INTERPOLATE", TexEnvCombine::INTERPOLATE)
        .value("SUBTRACT", TexEnvCombine::SUBTRACT)
        .value("DOT3_RGB", TexEnvCombine::DOT3_RGB)
        .value("DOT3_RGBA", TexEnvCombine::DOT3_RGBA);

    // One enum serves the RGB and the alpha operands, but OpenGL accepts only SRC_ALPHA and
    // ONE_MINUS_SRC_ALPHA for alpha. The binding does not stop the other two.
    Enum<Operand>(index, "osg.TexEnvCombine.OperandParam")
        .value("SRC_COLOR", TexEnvCombine::SRC_COLOR)
        .value("ONE_MINUS_SRC_COLOR", TexEnvCombine::ONE_MINUS_SRC_COLOR)
        .value("SRC_ALPHA", TexEnvCombine::SRC_ALPHA)
        .value("ONE_MINUS_SRC_ALPHA", TexEnvCombine::ONE_MINUS_SRC_ALPHA);

    // TEXTURE means the unit that the attribute is set on, while TEXTURE0 to TEXTURE7 name a fixed
    // unit wherever the attribute sits. PREVIOUS is the result of the unit before, and on unit 0
    // it equals PRIMARY_COLOR.
    Enum<Source>(index, "osg.TexEnvCombine.SourceParam")
        .value("CONSTANT", TexEnvCombine::CONSTANT)
        .value("PRIMARY_COLOR", TexEnvCombine::PRIMARY_COLOR)
        .value("PREVIOUS", TexEnvCombine::PREVIOUS)
        .value("TEXTURE", TexEnvCombine::TEXTURE)
        .value("TEXTURE0", TexEnvCombine::TEXTURE0)
        .value("TEXTURE1", TexEnvCombine::TEXTURE1)
        .value("TEXTURE2", TexEnvCombine::TEXTURE2)
        .value("TEXTURE3", TexEnvCombine::TEXTURE3)
        .value("TEXTURE4", TexEnvCombine::TEXTURE4)
        .value("TEXTURE5", TexEnvCombine::TEXTURE5)
        .value("TEXTURE6", TexEnvCombine::TEXTURE6)
        .value("TEXTURE7", TexEnvCombine::TEXTURE7);

    // The digit in a name is the argument it feeds, and how many arguments count depends on the
    // function: REPLACE reads argument 0 alone, INTERPOLATE all three, as a0 * a2 + a1 * (1 - a2).
    // With 0.8, 0.2 and 0.25 that gives 0.2 + 0.15 = 0.35. The constant colour matters only where
    // a source is CONSTANT. OpenGL takes 1, 2 or 4 as a scale.
    Class<TexEnvCombine, Bases<StateAttribute>>(index, "osg.TexEnvCombine")
        .constructor<>()
        .method<Combine()>("getCombine_Alpha", &TexEnvCombine::getCombine_Alpha)
        .method<void(Combine)>("setCombine_Alpha", &TexEnvCombine::setCombine_Alpha, "combine")
        .method<Combine()>("getCombine_RGB", &TexEnvCombine::getCombine_RGB)
        .method<void(Combine)>("setCombine_RGB", &TexEnvCombine::setCombine_RGB, "combine")
        .method("getConstantColor", &TexEnvCombine::getConstantColor)
        .method("setConstantColor", &TexEnvCombine::setConstantColor, "color")
        .method<Operand()>("getOperand0_Alpha", &TexEnvCombine::getOperand0_Alpha)
        .method<void(Operand)>("setOperand0_Alpha", &TexEnvCombine::setOperand0_Alpha, "operand")
        .method<Operand()>("getOperand0_RGB", &TexEnvCombine::getOperand0_RGB)
        .method<void(Operand)>("setOperand0_RGB", &TexEnvCombine::setOperand0_RGB, "operand")
        .method<Operand()>("getOperand1_Alpha", &TexEnvCombine::getOperand1_Alpha)
        .method<void(Operand)>("setOperand1_Alpha", &TexEnvCombine::setOperand1_Alpha, "operand")
        .method<Operand()>("getOperand1_RGB", &TexEnvCombine::getOperand1_RGB)
        .method<void(Operand)>("setOperand1_RGB", &TexEnvCombine::setOperand1_RGB, "operand")
        .method<Operand()>("getOperand2_Alpha", &TexEnvCombine::getOperand2_Alpha)
        .method<void(Operand)>("setOperand2_Alpha", &TexEnvCombine::setOperand2_Alpha, "operand")
        .method<Operand()>("getOperand2_RGB", &TexEnvCombine::getOperand2_RGB)
        .method<void(Operand)>("setOperand2_RGB", &TexEnvCombine::setOperand2_RGB, "operand")
        .method("getScale_Alpha", &TexEnvCombine::getScale_Alpha)
        .method("setScale_Alpha", &TexEnvCombine::setScale_Alpha, "scale")
        .method("getScale_RGB", &TexEnvCombine::getScale_RGB)
        .method("setScale_RGB", &TexEnvCombine::setScale_RGB, "scale")
        .method<Source()>("getSource0_Alpha", &TexEnvCombine::getSource0_Alpha)
        .method<void(Source)>("setSource0_Alpha", &TexEnvCombine::setSource0_Alpha, "source")
        .method<Source()>("getSource0_RGB", &TexEnvCombine::getSource0_RGB)
        .method<void(Source)>("setSource0_RGB", &TexEnvCombine::setSource0_RGB, "source")
        .method<Source()>("getSource1_Alpha", &TexEnvCombine::getSource1_Alpha)
        .method<void(Source)>("setSource1_Alpha", &TexEnvCombine::setSource1_Alpha, "source")
        .method<Source()>("getSource1_RGB", &TexEnvCombine::getSource1_RGB)
        .method<void(Source)>("setSource1_RGB", &TexEnvCombine::setSource1_RGB, "source")
        .method<Source()>("getSource2_Alpha", &TexEnvCombine::getSource2_Alpha)
        .method<void(Source)>("setSource2_Alpha", &TexEnvCombine::setSource2_Alpha, "source")
        .method<Source()>("getSource2_RGB", &TexEnvCombine::getSource2_RGB)
        .method<void(Source)>("setSource2_RGB", &TexEnvCombine::setSource2_RGB, "source");
    // clang-format on
}

} // namespace

void declareTextureEnvironment(LibraryIndex& index)
{
    declareTexEnvCombine(index);

    // clang-format off
    Enum<TexEnv::Mode>(index, "osg.TexEnv.Mode")
        .value("DECAL", TexEnv::DECAL)
        .value("MODULATE", TexEnv::MODULATE)
        .value("BLEND", TexEnv::BLEND)
        .value("REPLACE", TexEnv::REPLACE)
        .value("ADD", TexEnv::ADD);

    // Shares the attribute type TEXENV with TexEnvCombine, so a unit holds one or the other:
    // setting the second replaces the first. The colour has an effect only in BLEND mode.
    Class<TexEnv, Bases<StateAttribute>>(index, "osg.TexEnv")
        .constructor<>()
        .constructor<TexEnv::Mode>("mode")
        .method("getColor", &TexEnv::getColor)
        .method("setColor", &TexEnv::setColor, "color")
        .method("getMode", &TexEnv::getMode)
        .method("setMode", &TexEnv::setMode, "mode");

    // The bias is added to the mipmap level that OpenGL computes: with a bias of 1, a surface that
    // would use level 0 uses level 1, which is blurrier. It has a type of its own and can stand
    // beside a TexEnv on the same unit.
    Class<TexEnvFilter, Bases<StateAttribute>>(index, "osg.TexEnvFilter")
        .constructor<float>("bias")
        .constructor<>()
        .method("getLodBias", &TexEnvFilter::getLodBias)
        .method("setLodBias", &TexEnvFilter::setLodBias, "bias");

    // The two linear modes compute coordinates from planes; the other three take them from the
    // normal or the reflected view direction and ignore the planes.
    Enum<TexGen::Mode>(index, "osg.TexGen.Mode")
        .value("OBJECT_LINEAR", TexGen::OBJECT_LINEAR)
        .value("EYE_LINEAR", TexGen::EYE_LINEAR)
        .value("SPHERE_MAP", TexGen::SPHERE_MAP)
        .value("NORMAL_MAP", TexGen::NORMAL_MAP)
        .value("REFLECTION_MAP", TexGen::REFLECTION_MAP);

    // Scripts set the planes only together, one from each column of the matrix, with column 0 for
    // the S coordinate.
    Class<TexGen, Bases<StateAttribute>>(index, "osg.TexGen")
        .constructor<>()
        .method("getMode", &TexGen::getMode)
        .method("setMode", &TexGen::setMode, "mode")
        .method("setPlanesFromMatrix", &TexGen::setPlanesFromMatrix, "matrix");

    // Rectangle textures are addressed in pixels, not from 0 to 1. With the scale flag on, the
    // matrix is also scaled by the texture's size, so a coordinate of 0.5 on a texture 512 wide
    // becomes 256.
    Class<TexMat, Bases<StateAttribute>>(index, "osg.TexMat")
        .constructor<>()
        .method("getMatrix", &TexMat::getMatrix)
        .method("setMatrix", &TexMat::setMatrix, "matrix")
        .method("getScaleByTextureRectangleSize", &TexMat::getScaleByTextureRectangleSize)
        .method("setScaleByTextureRectangleSize", &TexMat::setScaleByTextureRectangleSize, "b");
    // clang-format on
}

} // namespace nqlua
