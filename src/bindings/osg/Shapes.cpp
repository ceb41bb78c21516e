/*
 * Declares the shapes, height fields, tessellation hints and shape drawables that scripts can
 * build. Small wrappers replace library calls that need a precondition or work afterwards: a
 * composite refuses itself, a grid has a size limit, and a changed drawable builds its mesh again.
 * Two templates hold the declarations that several shapes share. declareShapes is the entry point.
 * Editing a shape or its hints does not reach the mesh of a drawable that already uses them; the
 * script then calls dirtyDisplayList or dirtyBound on the drawable.
 */
#include "bindings/osg/Declarations.h"

#include <osg/Shape>
#include <osg/ShapeDrawable>

namespace nqlua {
namespace {

using osg::Box;
using osg::Capsule;
using osg::CompositeShape;
using osg::Cone;
using osg::Cylinder;
using osg::HeightField;
using osg::Shape;
using osg::ShapeDrawable;
using osg::Sphere;
using osg::TessellationHints;
using osg::Vec3f;

/// The grids that a script may allocate: four bytes a height.
constexpr std::uint64_t maxHeights = std::uint64_t{1} << 28;

/// The library builds a shape drawable's mesh once; a script's changes build it again.
void rebuild(ShapeDrawable& self)
{
    // The mesh is built first, because the display list and the bound are derived from it and have
    // to be renewed from the new one.
    self.build();
    self.dirtyDisplayList();
    self.dirtyBound();
}

void setColor(ShapeDrawable& self, const osg::Vec4f& color)
{
    // An equal colour returns early, which spares scripts that set the same colour every frame a
    // new mesh each time.
    if (color == self.getColor())
        return;
    self.setColor(color);
    // Runs after the setter, so that the build works with the new colour.
    rebuild(self);
}

void setTessellationHints(ShapeDrawable& self, TessellationHints* hints)
{
    // This compares pointers, not contents. A script that edits the hints in place and passes the
    // same object again returns here, and gets its new mesh from dirtyDisplayList instead.
    if (hints == self.getTessellationHints())
        return;
    self.setTessellationHints(hints);
    rebuild(self);
}

void addShape(CompositeShape& self, Shape& shape)
{
    // A composite that held itself would keep its own reference count above zero, and walking
    // through its children would never end.
    require(&shape != &self, "shape is self");
    self.addChild(&shape);
}

void setShape(CompositeShape& self, Shape* shape)
{
    // Null passes this test, as it never equals the address of self, and leaves the composite
    // without a shape.
    require(shape != &self, "shape is self");
    self.setShape(shape);
}

// The bound for the position in getChild and removeChild.
unsigned childCountOf(const CompositeShape& self)
{
    return self.getNumChildren();
}

void allocate(HeightField& self, unsigned numColumns, unsigned numRows)
{
    // One side is widened to 64 bits before the product. In 32 bits, 65536 by 65536 would wrap to
    // 0 and pass; here it is 4294967296 and is refused. A grid of 16384 by 16384 is exactly
    // 268435456 and passes, which at four bytes a height is 1 GiB.
    require(std::uint64_t{numColumns} * numRows <= maxHeights, "numColumns * numRows is above 268435456");
    self.allocate(numColumns, numRows);
}

// The bound for c, as rowsOf is for r. A grid of 4 columns and 3 rows takes c from 0 to 3 and r
// from 0 to 2.
unsigned columnsOf(const HeightField& self)
{
    return self.getNumColumns();
}

unsigned rowsOf(const HeightField& self)
{
    return self.getNumRows();
}

/// Normals and deltas read the neighbours of a height on both axes.
void requireNeighbours(const HeightField& self)
{
    // At an edge the library uses the one neighbour that exists on that axis. With a single column
    // or row there would be none, so 2 by 2 is the smallest grid that passes.
    require(self.getNumColumns() >= 2 && self.getNumRows() >= 2, "the grid has fewer than 2 by 2 heights");
}

/// Centre and rotation, which the shapes below share.
template <class ShapeType>
Class<ShapeType, Bases<Shape>>& declarePlacement(Class<ShapeType, Bases<Shape>>& type)
{
    // clang-format off
    return type.method("getCenter", &ShapeType::getCenter)
        .method("setCenter", &ShapeType::setCenter, "center")
        .method("getRotation", &ShapeType::getRotation)
        .method("setRotation", &ShapeType::setRotation, "quat")
        .method("zeroRotation", &ShapeType::zeroRotation);
    // clang-format on
}

/// A centre, a radius and a height, in the order of the constructor.
template <class ShapeType>
void declareRound(LibraryIndex& index, const char* luaName)
{
    // The declaration has a name because declarePlacement takes it by reference and adds its
    // methods to the same class.
    Class<ShapeType, Bases<Shape>> type(index, luaName);
    // clang-format off
    type.template constructor<Vec3f, float, float>("center", "radius", "height")
        .method("getRadius", &ShapeType::getRadius)
        .method("setRadius", &ShapeType::setRadius, "radius")
        .method("getHeight", &ShapeType::getHeight)
        .method("setHeight", &ShapeType::setHeight, "radius");
    // clang-format on
    declarePlacement(type);
}

// Methods that take c and r carry one index line for each axis. A new field has no heights, so no
// position is in range until allocate has run. getVertex adds the intervals to the origin: with
// origin (10, 20, 0), intervals 2 and 3 and a height of 5 at c = 1, r = 2, it gives (12, 26, 5).
void declareHeightField(LibraryIndex& index)
{
    // clang-format off
    Class<HeightField, Bases<Shape>>(index, "osg.HeightField")
        .constructor<>()
        .method("allocate", allocate, "numColumns", "numRows")
        .method("getNumColumns", &HeightField::getNumColumns)
        .method("getNumRows", &HeightField::getNumRows)
        .method("getHeight", [](const HeightField& self, unsigned c, unsigned r) { return self.getHeight(c, r); }, "c", "r")
        .index(" c < self->getNumColumns() ", columnsOf)
        .index(" r < self->getNumRows() ", rowsOf)
        .method("setHeight", &HeightField::setHeight, "c", "r", "value")
        .index(" c < self->getNumColumns() ", columnsOf)
        .index(" r < self->getNumRows() ", rowsOf)
        .method("getVertex", &HeightField::getVertex, "c", "r")
        .index(" c < self->getNumColumns() ", columnsOf)
        .index(" r < self->getNumRows() ", rowsOf)
        .method("getNormal", [](const HeightField& self, unsigned c, unsigned r) { requireNeighbours(self); return self.getNormal(c, r); }, "c", "r")
        .index(" c < self->getNumColumns() ", columnsOf)
        .index(" r < self->getNumRows() ", rowsOf)
        .method("getHeightDelta", [](const HeightField& self, unsigned c, unsigned r) { requireNeighbours(self); return self.getHeightDelta(c, r); }, "c", "r")
        .index(" c < self->getNumColumns() ", columnsOf)
        .index(" r < self->getNumRows() ", rowsOf)
        .method("getBorderWidth", &HeightField::getBorderWidth)
        .method("setBorderWidth", &HeightField::setBorderWidth, "borderWidth")
        .method("getOrigin", &HeightField::getOrigin)
        .method("setOrigin", &HeightField::setOrigin, "origin")
        .method("getRotation", &HeightField::getRotation)
        .method("setRotation", &HeightField::setRotation, "quat")
        .method("zeroRotation", &HeightField::zeroRotation)
        .method("getSkirtHeight", &HeightField::getSkirtHeight)
        .method("setSkirtHeight", &HeightField::setSkirtHeight, "skirtHeight")
        .method("getXInterval", &HeightField::getXInterval)
        .method("setXInterval", &HeightField::setXInterval, "interval")
        .method("getYInterval", &HeightField::getYInterval)
        .method("setYInterval", &HeightField::setYInterval, "interval");
    // clang-format on
}

void declareTessellationHints(LibraryIndex& index)
{
    // clang-format off
    Enum<TessellationHints::TessellationMode>(index, "osg.TessellationHints.Mode")
        .value("USE_SHAPE_DEFAULTS", TessellationHints::USE_SHAPE_DEFAULTS)
        .value("USE_TARGET_NUM_FACES", TessellationHints::USE_TARGET_NUM_FACES);

    // The detail ratio scales the default number of segments, so 0.5 roughly halves them and 2
    // roughly doubles them. The hints are read while a mesh is built, so a change shows after the
    // next build.
    Class<TessellationHints, Bases<osg::Object>>(index, "osg.TessellationHints")
        .constructor<>()
        .method("getMode", &TessellationHints::getTessellationMode)
        .method("setMode", &TessellationHints::setTessellationMode, "mode")
        .method("getDetailRatio", &TessellationHints::getDetailRatio)
        .method("setDetailRatio", &TessellationHints::setDetailRatio, "ratio")
        .method("getTargetNumFaces", &TessellationHints::getTargetNumFaces)
        .method("setTargetNumFaces", &TessellationHints::setTargetNumFaces, "numFaces")
        .method("getCreateFrontFace", &TessellationHints::getCreateFrontFace)
        .method("setCreateFrontFace", &TessellationHints::setCreateFrontFace, "on")
        .method("getCreateBackFace", &TessellationHints::getCreateBackFace)
        .method("setCreateBackFace", &TessellationHints::setCreateBackFace, "on")
        .method("getCreateNormals", &TessellationHints::getCreateNormals)
        .method("setCreateNormals", &TessellationHints::setCreateNormals, "on")
        .method("getCreateTextureCoords", &TessellationHints::getCreateTextureCoords)
        .method("setCreateTextureCoords", &TessellationHints::setCreateTextureCoords, "on")
        .method("getCreateTop", &TessellationHints::getCreateTop)
        .method("setCreateTop", &TessellationHints::setCreateTop, "on")
        .method("getCreateBody", &TessellationHints::getCreateBody)
        .method("setCreateBody", &TessellationHints::setCreateBody, "on")
        .method("getCreateBottom", &TessellationHints::getCreateBottom)
        .method("setCreateBottom", &TessellationHints::setCreateBottom, "on");
    // clang-format on
}

} // namespace

// osg.Shape gets neither constructor nor factory: it serves as the common base, so that a method
// taking a Shape accepts all the kinds declared here.
void declareShapes(LibraryIndex& index)
{
    // clang-format off
    Class<Shape, Bases<osg::Object>>(index, "osg.Shape");

    // A sphere has no rotation, so it declares its centre itself instead of using
    // declarePlacement.
    Class<Sphere, Bases<Shape>>(index, "osg.Sphere")
        .constructor<Vec3f, float>("center", "radius")
        .method("getCenter", &Sphere::getCenter)
        .method("setCenter", &Sphere::setCenter, "center")
        .method("getRadius", &Sphere::getRadius)
        .method("setRadius", &Sphere::setRadius, "radius");

    Class<Box, Bases<Shape>> box(index, "osg.Box");
    // The constructor takes the full width, but the accessors work with halves: a width of 4 gives
    // half lengths of (2, 2, 2).
    box.constructor<Vec3f, float>("center", "width")
        .method("getHalfLengths", &Box::getHalfLengths)
        .method("setHalfLengths", &Box::setHalfLengths, "length");
    declarePlacement(box);

    // These three have the same constructor arguments and accessors, so one template declares them
    // all.
    declareRound<Capsule>(index, "osg.Capsule");
    declareRound<Cone>(index, "osg.Cone");
    declareRound<Cylinder>(index, "osg.Cylinder");
    declareHeightField(index);

    // The single shape and the list of children are separate. Removing a child moves the later
    // ones down: after removeChild(0) on three children, the old 1 and 2 are at 0 and 1, so a loop
    // that removes several should run from the end.
    Class<CompositeShape, Bases<Shape>>(index, "osg.CompositeShape")
        .constructor<>()
        .method("getShape", overload<>(&CompositeShape::getShape))
        .method("setShape", setShape, "shape")
        .method("addChild", addShape, "shape")
        .method("getNumChildren", &CompositeShape::getNumChildren)
        .method("getChild", overload<unsigned>(&CompositeShape::getChild), "i")
        .index(" i < self->getNumChildren() ", childCountOf)
        .method("removeChild", &CompositeShape::removeChild, "i")
        .index(" i < self->getNumChildren() ", childCountOf);

    // Brings in the hints class that the factories and setters of ShapeDrawable take.
    declareTessellationHints(index);

    // The second factory leaves the hints to the library's default argument. Both dirty methods
    // are bound to rebuild, so after a change to the shape one call of either renews mesh, display
    // list and bound; calling both builds the mesh twice.
    Class<ShapeDrawable, Bases<osg::Drawable>>(index, "osg.ShapeDrawable")
        .factory([](Shape* shape, TessellationHints* tessellationHint) { return new ShapeDrawable(shape, tessellationHint); }, "shape", "tessellationHint")
        .factory([](Shape* shape) { return new ShapeDrawable(shape); }, "shape")
        .method("getColor", &ShapeDrawable::getColor)
        .method("setColor", setColor, "color")
        .method("getTessellationHints", overload<>(&ShapeDrawable::getTessellationHints))
        .method("setTessellationHints", setTessellationHints, "tessellationHint")
        .method("dirtyDisplayList", rebuild)
        .method("dirtyBound", rebuild);
    // clang-format on
}

} // namespace nqlua
