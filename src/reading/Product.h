#pragma once

#include "reading/Wire.h"

#include <osg/ref_ptr>

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace osg {
class Object;
}

namespace osgText {
class Font;
}

namespace nqi::reading {

/// What a read hands back across the boundary of the reading process: the object that the library's reader made,
/// written out by us in a form of its own, which the runtime rebuilds with no parser of the library. It holds only
/// classes that the viewer expects, each with the fields that it draws with:
///
/// - nodes: Node, Group, Geode, MatrixTransform (every other transform as its matrix), Switch, LOD, PagedLOD and
///   ProxyNode, with their names, masks and states;
/// - drawables: Geometry (shapes as the geometry they build) with float and byte arrays and DrawArrays,
///   DrawArrayLengths and DrawElements sets, and Text, whose font is named and found by the runtime;
/// - states: modes, and the attributes Texture2D, Material, BlendFunc, CullFace and Program;
/// - Image, HeightField and Shader, also on their own.
///
/// An object shared in the graph is written once and referred to after; only an object written whole can be referred
/// to, so a product holds no cycle. Whatever else the object holds is left out and named in the notes.
struct ProductLimits {
    /// The bytes of all the pictures and height fields of one product, with their depth and channels.
    static constexpr std::uint64_t maxPictureBytes = std::uint64_t{256} << 20;
    /// The most nodes, one within another.
    static constexpr int maxDepth = 256;
    /// The most instances that one set of primitives may draw.
    static constexpr std::uint32_t maxInstances = 4096;
    /// The most characters of a text.
    static constexpr std::uint64_t maxTextBytes = 1 << 16;
};

/// The product of the object, or throws std::runtime_error for one that is not to be handed over: a graph with a
/// cycle, one deeper than maxDepth, or pictures beyond their budget. The kinds of object left out go into `leftOut`.
std::string writeProduct(const osg::Object& object, std::set<std::string>& leftOut);

/// As writeProduct(), its pictures and arrays lent from the object (WireWriter::lend()), which must outlive the
/// product's send.
WireWriter lendProduct(const osg::Object& object, std::set<std::string>& leftOut);

/// The font of a text by the name that it gives; null for the default font.
using FontSource = std::function<osg::ref_ptr<osgText::Font>(const std::string& name)>;

/// The object that a product describes, or throws Malformed, or std::runtime_error for a product that breaks what the
/// viewer relies on: draws past their arrays, pictures whose bytes differ from their size or exceed the budget,
/// shaders beyond the driver's means, kinds or values that are not known.
osg::ref_ptr<osg::Object> readProduct(std::string_view bytes, const FontSource& fonts);

/// As above, taking the bytes: the first picture whose pixels make at least half of them keeps them as its own, its
/// pixels moved to their start, instead of a copy in fresh memory.
osg::ref_ptr<osg::Object> readProduct(OwnedBytes bytes, const FontSource& fonts);

} // namespace nqi::reading
