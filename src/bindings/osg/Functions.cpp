/*
 * Gives scripts the library's textured quads, bare or in a geode, and two version numbers that are
 * constants here, not asked of the library.
 */
#include "bindings/osg/Declarations.h"

#include <osg/Geode>
#include <osg/Geometry>

namespace nqlua {
namespace {

using osg::Vec3f;

/// The version of this interface, and that of the library as scripts were written against it.
constexpr std::tuple<unsigned, unsigned> interfaceVersion{1, 2};
constexpr std::tuple<unsigned, unsigned, unsigned> nativeVersion{3, 4, 0};

// The texture runs from (l, b) at corner to (r, t) at corner + w + h; the overload without these
// four passes 0, 0, 1, 1.
osg::Geometry* quadGeometry(const Vec3f& corner, const Vec3f& w, const Vec3f& h, float l, float b, float r, float t)
{
    return osg::createTexturedQuadGeometry(corner, w, h, l, b, r, t);
}

osg::ref_ptr<osg::Geode> quad(const Vec3f& corner, const Vec3f& w, const Vec3f& h)
{
    // Held from the start, so the geode is freed if making its quad throws.
    osg::ref_ptr geode = new osg::Geode;
    geode->addDrawable(osg::createTexturedQuadGeometry(corner, w, h));
    return geode;
}

} // namespace

void declareFunctions(LibraryIndex& index)
{
    // clang-format off
    Functions(index, "osg")
        .function("createTexturedQuad", quad, "corner", "w", "h")
        .function("createTexturedQuadGeometry", [](const Vec3f& corner, const Vec3f& w, const Vec3f& h) { return quadGeometry(corner, w, h, 0, 0, 1, 1); }, "corner", "w", "h")
        .function("createTexturedQuadGeometry", quadGeometry, "corner", "w", "h", "l", "b", "r", "t")
        .function("version", [] { return interfaceVersion; }).listed<std::string>()
        .function("nativeVersion", [] { return nativeVersion; }).listed<std::string>();
    // clang-format on
}

} // namespace nqlua
