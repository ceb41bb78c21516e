/*
 * Exposes to Lua the state attributes that decide how a fragment's colour is tested, combined with
 * the frame buffer and written. Each class derives from the state attribute type, so scripts can
 * use it wherever one is accepted. The enumerations carry the library's own values under the
 * library's names. One public function runs the four file-local helpers and then declares the
 * three small classes that need no enumeration.
 */
#include "bindings/osg/Declarations.h"

#include <osg/AlphaFunc>
#include <osg/BlendColor>
#include <osg/BlendEquation>
#include <osg/BlendFunc>
#include <osg/ColorMask>
#include <osg/ColorMatrix>
#include <osg/LogicOp>

namespace nqlua {
namespace {

using osg::AlphaFunc;
using osg::BlendColor;
using osg::BlendEquation;
using osg::BlendFunc;
using osg::ColorMask;
using osg::ColorMatrix;
using osg::LogicOp;
using osg::StateAttribute;
using Factor = BlendFunc::BlendFuncMode;

// The alpha test compares a fragment's alpha with the reference value and discards the fragment on
// failure. With reference 0.5, GREATER drops an alpha of exactly 0.5, while GEQUAL keeps it.
void declareAlphaFunc(LibraryIndex& index)
{
    // clang-format off
    Enum<AlphaFunc::ComparisonFunction>(index, "osg.AlphaFunc.ComparisonFunction")
        .value("NEVER", AlphaFunc::NEVER)
        .value("LESS", AlphaFunc::LESS)
        .value("EQUAL", AlphaFunc::EQUAL)
        .value("LEQUAL", AlphaFunc::LEQUAL)
        .value("GREATER", AlphaFunc::GREATER)
        .value("NOTEQUAL", AlphaFunc::NOTEQUAL)
        .value("GEQUAL", AlphaFunc::GEQUAL)
        .value("ALWAYS", AlphaFunc::ALWAYS);

    // Only the overload of setFunction that takes the function alone is bound, so changing the
    // comparison keeps the reference value; that has its own setter.
    Class<AlphaFunc, Bases<StateAttribute>>(index, "osg.AlphaFunc")
        .constructor<>()
        .constructor<AlphaFunc::ComparisonFunction, float>("func", "val")
        .method("getFunction", &AlphaFunc::getFunction)
        .method("setFunction", overload<AlphaFunc::ComparisonFunction>(&AlphaFunc::setFunction), "func")
        .method("getReferenceValue", &AlphaFunc::getReferenceValue)
        .method("setReferenceValue", &AlphaFunc::setReferenceValue, "ref");
    // clang-format on
}

// The equation joins the source and destination terms after the blend factors have weighted them.
// For terms 0.2 and 0.3, FUNC_ADD gives 0.5 and FUNC_REVERSE_SUBTRACT gives 0.1. The MIN and MAX
// equations ignore the factors and compare the unweighted colours.
void declareBlendEquation(LibraryIndex& index)
{
    using Equation = BlendEquation::Equation;
    // clang-format off
    Enum<Equation>(index, "osg.BlendEquation.Equation")
        .value("RGBA_MIN", BlendEquation::RGBA_MIN)
        .value("RGBA_MAX", BlendEquation::RGBA_MAX)
        .value("ALPHA_MIN", BlendEquation::ALPHA_MIN)
        .value("ALPHA_MAX", BlendEquation::ALPHA_MAX)
        .value("LOGIC_OP", BlendEquation::LOGIC_OP)
        .value("FUNC_ADD", BlendEquation::FUNC_ADD)
        .value("FUNC_SUBTRACT", BlendEquation::FUNC_SUBTRACT)
        .value("FUNC_REVERSE_SUBTRACT", BlendEquation::FUNC_REVERSE_SUBTRACT);

    // The single-argument constructor and setEquation write both the RGB and the alpha equation,
    // and getEquation reads back the RGB one. A script that wants them to differ must call
    // setEquationAlpha after setEquation, or the shared setter overwrites it.
    Class<BlendEquation, Bases<StateAttribute>>(index, "osg.BlendEquation")
        .constructor<>()
        .constructor<Equation>("equation")
        .constructor<Equation, Equation>("equationRGB", "equationAlpha")
        .method("getEquation", &BlendEquation::getEquation)
        .method("setEquation", &BlendEquation::setEquation, "equation")
        .method("getEquationAlpha", &BlendEquation::getEquationAlpha)
        .method("setEquationAlpha", &BlendEquation::setEquationAlpha, "equation")
        .method("getEquationRGB", &BlendEquation::getEquationRGB)
        .method("setEquationRGB", &BlendEquation::setEquationRGB, "equation");
    // clang-format on
}

// The factors weight the two colours before they are joined. With SRC_ALPHA and
// ONE_MINUS_SRC_ALPHA, a source of 0.8 at alpha 0.25 over a destination of 0.4 gives 0.8 * 0.25 +
// 0.4 * 0.75 = 0.5.
void declareBlendFunc(LibraryIndex& index)
{
    // clang-format off
    Enum<Factor>(index, "osg.BlendFunc.Mode")
        .value("DST_ALPHA", BlendFunc::DST_ALPHA)
        .value("DST_COLOR", BlendFunc::DST_COLOR)
        .value("ONE", BlendFunc::ONE)
        .value("ONE_MINUS_DST_ALPHA", BlendFunc::ONE_MINUS_DST_ALPHA)
        .value("ONE_MINUS_DST_COLOR", BlendFunc::ONE_MINUS_DST_COLOR)
        .value("ONE_MINUS_SRC_ALPHA", BlendFunc::ONE_MINUS_SRC_ALPHA)
        .value("ONE_MINUS_SRC_COLOR", BlendFunc::ONE_MINUS_SRC_COLOR)
        .value("SRC_ALPHA", BlendFunc::SRC_ALPHA)
        .value("SRC_ALPHA_SATURATE", BlendFunc::SRC_ALPHA_SATURATE)
        .value("SRC_COLOR", BlendFunc::SRC_COLOR)
        .value("CONSTANT_COLOR", BlendFunc::CONSTANT_COLOR)
        .value("ONE_MINUS_CONSTANT_COLOR", BlendFunc::ONE_MINUS_CONSTANT_COLOR)
        .value("CONSTANT_ALPHA", BlendFunc::CONSTANT_ALPHA)
        .value("ONE_MINUS_CONSTANT_ALPHA", BlendFunc::ONE_MINUS_CONSTANT_ALPHA)
        .value("ZERO", BlendFunc::ZERO);

    // The library takes and returns factors as plain GLenum numbers. The explicit signatures on
    // the methods and the typed lambdas of the factories put the enumeration in their place, so
    // scripts see named modes in both directions. As with the equations, setSource and
    // setDestination write the RGB and the alpha factor together, so the separate alpha setters
    // have to come after them.
    Class<BlendFunc, Bases<StateAttribute>>(index, "osg.BlendFunc")
        .constructor<>()
        .factory([](Factor source, Factor destination) { return new BlendFunc(source, destination); }, "source", "destination")
        .factory([](Factor source, Factor destination, Factor sourceAlpha, Factor destinationAlpha) {
            // The new object starts with a reference count of zero, and whoever receives the
            // pointer has to take the first reference.
            return new BlendFunc(source, destination, sourceAlpha, destinationAlpha);
        }, "source", "destination", "sourceAlpha", "destinationAlpha")
        .method<Factor()>("getDestination", &BlendFunc::getDestination)
        .method<void(Factor)>("setDestination", &BlendFunc::setDestination, "val")
        .method<Factor()>("getDestinationAlpha", &BlendFunc::getDestinationAlpha)
        .method<void(Factor)>("setDestinationAlpha", &BlendFunc::setDestinationAlpha, "val")
        .method<Factor()>("getDestinationRGB", &BlendFunc::getDestinationRGB)
        .method<void(Factor)>("setDestinationRGB", &BlendFunc::setDestinationRGB, "val")
        .method<Factor()>("getSource", &BlendFunc::getSource)
        .method<void(Factor)>("setSource", &BlendFunc::setSource, "val")
        .method<Factor()>("getSourceAlpha", &BlendFunc::getSourceAlpha)
        .method<void(Factor)>("setSourceAlpha", &BlendFunc::setSourceAlpha, "val")
        .method<Factor()>("getSourceRGB", &BlendFunc::getSourceRGB)
        .method<void(Factor)>("setSourceRGB", &BlendFunc::setSourceRGB, "val");
    // clang-format on
}

// Logic operations work bit by bit on the stored colour. For source 1100 and destination 1010, AND
// gives 1000, AND_REVERSE inverts the destination and gives 0100, and AND_INVERTED inverts the
// source and gives 0010. While OpenGL's colour logic operation is enabled, it takes the place of
// blending.
void declareLogicOp(LibraryIndex& index)
{
    // clang-format off
    Enum<LogicOp::Opcode>(index, "osg.LogicOp.Opcode")
        .value("CLEAR", LogicOp::CLEAR)
        .value("SET", LogicOp::SET)
        .value("COPY", LogicOp::COPY)
        .value("COPY_INVERTED", LogicOp::COPY_INVERTED)
        .value("NOOP", LogicOp::NOOP)
        .value("INVERT", LogicOp::INVERT)
        .value("AND", LogicOp::AND)
        .value("NAND", LogicOp::NAND)
        .value("OR", LogicOp::OR)
        .value("NOR", LogicOp::NOR)
        .value("XOR", LogicOp::XOR)
        .value("EQUIV", LogicOp::EQUIV)
        .value("AND_REVERSE", LogicOp::AND_REVERSE)
        .value("AND_INVERTED", LogicOp::AND_INVERTED)
        .value("OR_REVERSE", LogicOp::OR_REVERSE)
        .value("OR_INVERTED", LogicOp::OR_INVERTED);

    // Without an argument the opcode is COPY, which writes the source unchanged.
    Class<LogicOp, Bases<StateAttribute>>(index, "osg.LogicOp")
        .constructor<>()
        .constructor<LogicOp::Opcode>("opcode")
        .method("getOpcode", &LogicOp::getOpcode)
        .method("setOpcode", &LogicOp::setOpcode, "opcode");
    // clang-format on
}

} // namespace

// Entry point for the whole group; the helpers above are invisible outside this translation unit.
void declareBlending(LibraryIndex& index)
{
    // These helpers each declare an enumeration before the class whose signatures use it.
    declareAlphaFunc(index);
    declareBlendEquation(index);
    declareBlendFunc(index);
    declareLogicOp(index);

    // clang-format off
    Class<BlendColor, Bases<StateAttribute>>(index, "osg.BlendColor")
        .constructor<>()
        .constructor<osg::Vec4f>("color")
        .method("getConstantColor", &BlendColor::getConstantColor)
        .method("setConstantColor", &BlendColor::setConstantColor, "color");

    // A false channel keeps what the frame buffer already holds; a new mask writes all four
    // channels.
    Class<ColorMask, Bases<StateAttribute>>(index, "osg.ColorMask")
        .constructor<>()
        .constructor<bool, bool, bool, bool>("r", "g", "b", "a")
        .method("getAlphaMask", &ColorMask::getAlphaMask)
        .method("setAlphaMask", &ColorMask::setAlphaMask, "mask")
        .method("getBlueMask", &ColorMask::getBlueMask)
        .method("setBlueMask", &ColorMask::setBlueMask, "mask")
        .method("getGreenMask", &ColorMask::getGreenMask)
        .method("setGreenMask", &ColorMask::setGreenMask, "mask")
        .method("getRedMask", &ColorMask::getRedMask)
        .method("setRedMask", &ColorMask::setRedMask, "mask");

    // A new colour matrix is the identity, so colours pass through unchanged until a script sets
    // another one.
    Class<ColorMatrix, Bases<StateAttribute>>(index, "osg.ColorMatrix")
        .constructor<>()
        .method("getMatrix", &ColorMatrix::getMatrix)
        .method("setMatrix", &ColorMatrix::setMatrix, "mask");
    // clang-format on
}

} // namespace nqlua
