/*
 * Gives scripts the state attributes that decide how points, lines and polygons are rasterised.
 * declareRasterisation is the entry point: it calls declareFaces and declarePoints, then declares
 * the line and multisample classes itself. The classes name StateAttribute as their base, and an
 * enum is declared just ahead of the class whose methods take it. The methods bind straight to the
 * library's member functions, so the library decides what a value does.
 */
#include "bindings/osg/Declarations.h"

#include <osg/CullFace>
#include <osg/FrontFace>
#include <osg/LineStipple>
#include <osg/LineWidth>
#include <osg/Multisample>
#include <osg/Point>
#include <osg/PointSprite>
#include <osg/PolygonMode>
#include <osg/PolygonOffset>

namespace nqlua {
namespace {

using osg::CullFace;
using osg::FrontFace;
using osg::LineStipple;
using osg::LineWidth;
using osg::Multisample;
using osg::Point;
using osg::PointSprite;
using osg::PolygonMode;
using osg::PolygonOffset;
using osg::StateAttribute;

// Covers the polygon side: which faces are dropped, which winding counts as the front, how faces
// are drawn and how their depth is shifted.
void declareFaces(LibraryIndex& index)
{
    // clang-format off
    Enum<CullFace::Mode>(index, "osg.CullFace.Mode")
        .value("FRONT", CullFace::FRONT)
        .value("BACK", CullFace::BACK)
        .value("FRONT_AND_BACK", CullFace::FRONT_AND_BACK);

    // The attribute only chooses the side to drop; culling itself happens while the GL_CULL_FACE
    // mode is on in the state set.
    Class<CullFace, Bases<StateAttribute>>(index, "osg.CullFace")
        .constructor<>()
        .constructor<CullFace::Mode>("mode")
        .method("getMode", &CullFace::getMode)
        .method("setMode", &CullFace::setMode, "mode");

    Enum<FrontFace::Mode>(index, "osg.FrontFace.Mode")
        .value("CLOCKWISE", FrontFace::CLOCKWISE)
        .value("COUNTER_CLOCKWISE", FrontFace::COUNTER_CLOCKWISE);

    // The winding also decides what CullFace drops. With CLOCKWISE set here and BACK culled, a
    // triangle that appears counter-clockwise on screen is a back face and disappears.
    Class<FrontFace, Bases<StateAttribute>>(index, "osg.FrontFace")
        .constructor<>()
        .constructor<FrontFace::Mode>("mode")
        .method("getMode", &FrontFace::getMode)
        .method("setMode", &FrontFace::setMode, "mode");

    Enum<PolygonMode::Face>(index, "osg.PolygonMode.Face")
        .value("FRONT_AND_BACK", PolygonMode::FRONT_AND_BACK)
        .value("FRONT", PolygonMode::FRONT)
        .value("BACK", PolygonMode::BACK);

    Enum<PolygonMode::Mode>(index, "osg.PolygonMode.Mode")
        .value("POINT", PolygonMode::POINT)
        .value("LINE", PolygonMode::LINE)
        .value("FILL", PolygonMode::FILL);

    // The library keeps one mode for the front and one for the back. setMode with FRONT_AND_BACK
    // writes both, and getFrontAndBack tells whether the two are equal. Starting from FILL on both
    // sides, setMode(FRONT, LINE) makes it return false.
    Class<PolygonMode, Bases<StateAttribute>>(index, "osg.PolygonMode")
        .constructor<>()
        .constructor<PolygonMode::Face, PolygonMode::Mode>("face", "mode")
        .method("getFrontAndBack", &PolygonMode::getFrontAndBack)
        .method("getMode", &PolygonMode::getMode, "face")
        .method("setMode", &PolygonMode::setMode, "face", "mode");

    // OpenGL adds factor times the polygon's depth slope plus units times the smallest resolvable
    // depth step. With factor 1, units 3 and a slope of 2, the shift is 2 plus three steps;
    // negative values pull the polygon towards the viewer.
    Class<PolygonOffset, Bases<StateAttribute>>(index, "osg.PolygonOffset")
        .constructor<>()
        .constructor<float, float>("factor", "units")
        .method("getFactor", &PolygonOffset::getFactor)
        .method("setFactor", &PolygonOffset::setFactor, "factor")
        .method("getUnits", &PolygonOffset::getUnits)
        .method("setUnits", &PolygonOffset::setUnits, "units");
    // clang-format on
}

// The attenuation holds a, b and c, and the size at distance d is the set size times the square
// root of 1 / (a + b*d + c*d*d), then held between the minimum and maximum size. With size 8,
// attenuation (0, 0, 1) and d = 4, that is 8 * 1/4 = 2.
void declarePoints(LibraryIndex& index)
{
    // clang-format off
    Class<Point, Bases<StateAttribute>>(index, "osg.Point")
        .constructor<>()
        .constructor<float>("size")
        .method("getDistanceAttenuation", &Point::getDistanceAttenuation)
        .method("setDistanceAttenuation", &Point::setDistanceAttenuation, "distanceAttenuation")
        .method("getFadeThresholdSize", &Point::getFadeThresholdSize)
        .method("setFadeThresholdSize", &Point::setFadeThresholdSize, "size")
        .method("getMaxSize", &Point::getMaxSize)
        .method("setMaxSize", &Point::setMaxSize, "size")
        .method("getMinSize", &Point::getMinSize)
        .method("setMinSize", &Point::setMinSize, "size")
        .method("getSize", &Point::getSize)
        .method("setSize", &Point::setSize, "size");

    Enum<PointSprite::CoordOriginMode>(index, "osg.PointSprite.CoordOriginMode")
        .value("UPPER_LEFT", PointSprite::UPPER_LEFT)
        .value("LOWER_LEFT", PointSprite::LOWER_LEFT);

    // The origin mode decides which way the generated texture coordinate t runs: UPPER_LEFT puts t
    // = 0 at the top of the sprite, LOWER_LEFT at the bottom.
    Class<PointSprite, Bases<StateAttribute>>(index, "osg.PointSprite")
        .constructor<>()
        .method("getCoordOriginMode", &PointSprite::getCoordOriginMode)
        .method("setCoordOriginMode", &PointSprite::setCoordOriginMode, "mode");
    // clang-format on
}

} // namespace

// The stipple pattern is 16 bits wide in the library, so its getter and setter spell out a
// signature with unsigned for the script side.
void declareRasterisation(LibraryIndex& index)
{
    declareFaces(index);
    declarePoints(index);

    // clang-format off
    Class<LineStipple, Bases<StateAttribute>>(index, "osg.LineStipple")
        .constructor<>()
        .method("getFactor", &LineStipple::getFactor)
        .method("setFactor", &LineStipple::setFactor, "factor")
        .method<unsigned()>("getPattern", &LineStipple::getPattern)
        .method<void(unsigned)>("setPattern", &LineStipple::setPattern, "pattern");

    // The width is a required constructor argument here, unlike in the other classes of this
    // group, which can be made without arguments.
    Class<LineWidth, Bases<StateAttribute>>(index, "osg.LineWidth")
        .constructor<float>("width")
        .method("getWidth", &LineWidth::getWidth)
        .method("setWidth", &LineWidth::setWidth, "width");

    Enum<Multisample::Mode>(index, "osg.Multisample.Mode")
        .value("FASTEST", Multisample::FASTEST)
        .value("NICEST", Multisample::NICEST)
        .value("DONT_CARE", Multisample::DONT_CARE);

    // setSampleCoverage sets coverage and invert in one call. With four samples a pixel, a
    // coverage of 0.25 keeps about one of them, and invert keeps the other three instead.
    Class<Multisample, Bases<StateAttribute>>(index, "osg.Multisample")
        .constructor<>()
        .method("getCoverage", &Multisample::getCoverage)
        .method("setCoverage", &Multisample::setCoverage, "coverage")
        .method("getHint", &Multisample::getHint)
        .method("setHint", &Multisample::setHint, "mode")
        .method("getInvert", &Multisample::getInvert)
        .method("setInvert", &Multisample::setInvert, "invert")
        .method("setSampleCoverage", &Multisample::setSampleCoverage, "coverage", "invert");
    // clang-format on
}

} // namespace nqlua
