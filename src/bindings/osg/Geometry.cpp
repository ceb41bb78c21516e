/*
 * Gives scripts vertex arrays, primitive sets, geometries and pixel drawables, with checked
 * subclasses behind some of those that scripts create. A script's geometry notes the size of its
 * vertex array for the current thread while it draws or feeds a functor; the DrawArrays sets
 * called meanwhile compare their range with that size and skip themselves where it does not fit.
 * Arrays take another path: their creation and growth are held against a size limit and charged to
 * the calling script. The checked classes are registered under the library's base types, so
 * scripts see the plain names.
 */
#include "bindings/osg/ChargedData.h"
#include "bindings/osg/Declarations.h"

#include <osg/DrawPixels>
#include <osg/Geometry>
#include <osg/ShapeDrawable>
#include <osg/VertexArrayState>

namespace nqlua {
namespace {

using osg::Array;
using osg::BoundingBox;
using osg::Drawable;
using osg::DrawArrays;
using osg::DrawPixels;
using osg::Geometry;
using osg::PrimitiveSet;

/// An array that would take more than this is refused: the system would rather kill the process than fail it.
constexpr std::uint64_t maxArrayBytes = std::uint64_t{1} << 30;

/// Draws and bounds only the part of its image that is there; without an image, nothing.
class CheckedDrawPixels : public DrawPixels {
public:
    BoundingBox computeBoundingBox() const override
    {
        // A default bounding box is invalid, which the library takes as empty, so the drawable
        // adds nothing to its parents' bounds.
        return showsPixels() ? DrawPixels::computeBoundingBox() : BoundingBox();
    }

    void drawImplementation(osg::RenderInfo& renderInfo) const override
    {
        if (showsPixels())
            DrawPixels::drawImplementation(renderInfo);
    }

private:
    // Drawing and bounding ask the same question here, so they cannot disagree about whether there
    // is something to show.
    bool showsPixels() const
    {
        const osg::Image* image = getImage();
        // An image object can exist before its pixels are allocated or loaded.
        if (!image || !image->data())
            return false;
        // Without a sub image the library draws the image by its own size, and there is no range
        // to check.
        if (!getUseSubImage())
            return true;
        unsigned x = 0, y = 0, width = 0, height = 0;
        getSubImageDimensions(x, y, width, height);
        // The sum is taken in 64 bits because in 32 it could wrap: offset 4294967295 with length 2
        // would become 1 and seem to fit. The image's size is a signed int, so a negative one is
        // raised to 0 before the cast.
        const auto inside = [](unsigned offset, unsigned length, int size) {
            return std::uint64_t{offset} + length <= static_cast<std::uint64_t>(std::max(size, 0));
        };
        // A part that reaches past an edge is not clipped; the whole drawing is left out. In an
        // image 64 wide, x = 32 with width = 32 ends at 64 and fits, while width = 33 does not.
        return inside(x, width, image->s()) && inside(y, height, image->t());
    }
};

// Never created; it derives from the library's class only to be allowed to name a member of it.
struct VertexArrayStateAccess : osg::VertexArrayState {
    /// The vertex array that the state has bound last; null where it has bound none.
    static const Array* vertices(const osg::State& state)
    {
        const osg::VertexArrayState* arrays = state.getCurrentVertexArrayState();
        // Naming the member through the derived struct yields a pointer to a member of the base
        // class, so it can be applied to a state that is not a VertexArrayStateAccess.
        const ArrayDispatch* dispatch = arrays ? (arrays->*&VertexArrayStateAccess::_vertexArray).get() : nullptr;
        // An inactive dispatch is no longer bound, and its array pointer is not to be relied on.
        return dispatch && dispatch->active ? dispatch->array : nullptr;
    }
};

/// Draws and bounds only while its vertices lie inside the vertex array that it is drawn from.
class CheckedDrawArrays : public DrawArrays {
public:
    using DrawArrays::DrawArrays;

    void draw(osg::State& state, bool useVertexBufferObjects) const override
    {
        // The geometry of a script says how many vertices it has; for any other, the state's arrays tell.
        const Array* vertices = acceptedVertexCount ? nullptr : VertexArrayStateAccess::vertices(state);
        // The state's array counts only if no script geometry has announced a size. If neither
        // gives a number, the optional stays empty and the set is drawn.
        if (fitsIn(vertices ? std::optional(vertices->getNumElements()) : acceptedVertexCount))
            DrawArrays::draw(state, useVertexBufferObjects);
    }

    // A functor comes without a state to ask, so only the size announced by a script's geometry
    // can hold the set back.
    void accept(osg::PrimitiveFunctor& functor) const override
    {
        if (fitsIn(acceptedVertexCount))
            DrawArrays::accept(functor);
    }

    void accept(osg::PrimitiveIndexFunctor& functor) const override
    {
        if (fitsIn(acceptedVertexCount))
            DrawArrays::accept(functor);
    }

    /// The size of the vertex array of the script's geometry that this thread draws or hands to a functor.
    static thread_local std::optional<unsigned> acceptedVertexCount;

private:
    bool fitsIn(std::optional<unsigned> vertexCount) const
    {
        // With 6 vertices, first = 2 and count = 4 end at 6 and fit; with 5 they do not. Both
        // values are signed in the library: a negative first of -1 turns into 4294967295 and
        // fails, and the 64-bit sum keeps it from wrapping back to a small number. An empty
        // optional means that the size is unknown and admits the set.
        return !vertexCount ||
               std::uint64_t{static_cast<unsigned>(getFirst())} + static_cast<unsigned>(getCount()) <= *vertexCount;
    }
};

// Starts empty on each thread. Being per thread, it lets several threads draw different geometries
// at once without seeing each other's sizes.
thread_local std::optional<unsigned> CheckedDrawArrays::acceptedVertexCount;

/// A geometry made by a script, which tells its primitive sets how many vertices there are to draw from.
class ScriptGeometry : public Geometry {
public:
    void drawImplementation(osg::RenderInfo& renderInfo) const override
    {
        // Has to live until the library's call returns, since the primitive sets read the size
        // from within that call.
        const VertexCount scope(*this);
        Geometry::drawImplementation(renderInfo);
    }

    void accept(osg::PrimitiveFunctor& functor) const override
    {
        const VertexCount scope(*this);
        Geometry::accept(functor);
    }

    void accept(osg::PrimitiveIndexFunctor& functor) const override
    {
        const VertexCount scope(*this);
        Geometry::accept(functor);
    }

private:
    // Announces the geometry's vertex count for as long as it lives, then puts back what was there
    // before, also when the call in between throws. A geometry drawn inside another one's drawing
    // thus leaves the outer size intact.
    class VertexCount {
    public:
        explicit VertexCount(const Geometry& geometry) : outer_(CheckedDrawArrays::acceptedVertexCount)
        {
            const Array* vertices = geometry.getVertexArray();
            // No vertex array gives 0, not an empty optional: 0 means that there is nothing to
            // draw from and stops each set with a count above zero, whereas empty would admit
            // them.
            CheckedDrawArrays::acceptedVertexCount = vertices ? vertices->getNumElements() : 0;
        }
        ~VertexCount() { CheckedDrawArrays::acceptedVertexCount = outer_; }

        // A copy would restore the outer size a second time, possibly after another scope has set
        // its own.
        VertexCount(const VertexCount&) = delete;
        VertexCount& operator=(const VertexCount&) = delete;

    private:
        std::optional<unsigned> outer_;
    };
};

/// A shape drawable is a geometry only to the library.
Geometry* asGeometry(Drawable& self)
{
    Geometry* geometry = self.asGeometry();
    return geometry && !dynamic_cast<osg::ShapeDrawable*>(geometry) ? geometry : nullptr;
}

// The same distinction that asGeometry makes, for castableIf on osg.Geometry, so the two should
// change together.
bool isNoShapeDrawable(const Geometry& geometry)
{
    return !dynamic_cast<const osg::ShapeDrawable*>(&geometry);
}

bool removePrimitiveSet(Geometry& self, unsigned i, unsigned numElementsToRemove)
{
    // Must precede the subtraction below, which would wrap around for an i beyond the end.
    if (i >= self.getNumPrimitiveSets())
        return false;
    // Cuts the number down to what is left from i on: of 5 sets, i = 3 with 10 to remove takes 2.
    // Comparing with the remainder also avoids the sum i + numElementsToRemove, which can
    // overflow.
    return self.removePrimitiveSet(i, std::min(numElementsToRemove, self.getNumPrimitiveSets() - i));
}

/// The texture units and attribute indices that a geometry's lists may grow to.
constexpr unsigned listLimit = 256;

// The limit does not depend on the geometry; the parameter is there because index rules are given
// a function of the object, as with getNumElements. The rules' texts spell out 256 and must follow
// listLimit.
unsigned listLimitOf(const Geometry&)
{
    return listLimit;
}

template <class ArrayType>
void admitSize(std::uint64_t size)
{
    // The size is 64 bits wide so that the product cannot wrap: 268435456 elements of 16 bytes
    // make 4294967296, which 32 bits would turn into 0. A Vec3Array, at 12 bytes each, may have up
    // to 89478485 elements.
    require(size * sizeof(typename ArrayType::ElementDataType) <= maxArrayBytes, "the array would take more than 1 GiB");
}

/// The room that an array keeps for its elements, in bytes, which counts against its script's budget.
template <class ArrayType>
std::size_t roomOf(const ArrayType& array)
{
    return array.capacity() * sizeof(typename ArrayType::ElementDataType);
}

/// Grows the room of the array to hold at least the size, doubling as the library's growth would, with the room
/// counted; an admitted size.
template <class ArrayType>
void makeRoom(ArrayType& array, CallingScript script, std::size_t size)
{
    using Element = typename ArrayType::ElementDataType;
    // A full Vec3Array of 1000 that needs 1001 gets room for 2000. At 50000000 the doubling stops
    // at the 89478485 that fit into the limit. Growing from 10 to 1000 takes 1000, since that is
    // more than double. The size wins over the capped doubling, which is why it must have been
    // admitted before.
    const std::size_t capacity =
        std::max(size, std::min<std::size_t>(2 * array.size(), maxArrayBytes / sizeof(Element)));
    // Charged before the memory is taken, so that a refusal leaves the array as it was.
    chargeData(script, array, capacity * sizeof(Element));
    array.reserve(capacity);
    // reserve may provide more than it was asked for, so the account is settled with the room that
    // is really there.
    settleData(array, roomOf(array));
}

template <class ArrayType>
ArrayType* makeArray(CallingScript script, unsigned size)
{
    admitSize<ArrayType>(size);
    // The ref_ptr frees the array if charging it throws; release then hands it over without
    // deleting it.
    osg::ref_ptr array = new ArrayType(size);
    chargeData(script, *array, roomOf(*array));
    return array.release();
}

template <class ArrayType>
void pushBack(ArrayType& self, CallingScript script, const typename ArrayType::ElementDataType& element)
{
    admitSize<ArrayType>(self.size() + 1);
    // Growing here, not inside push_back, keeps the library from reallocating without a charge.
    // While there is room, an append costs nothing extra.
    if (self.size() == self.capacity()) [[unlikely]]
        makeRoom(self, script, self.size() + 1);
    self.push_back(element);
}

template <class ArrayType>
void resize(ArrayType& self, CallingScript script, unsigned size)
{
    admitSize<ArrayType>(size);
    // Shrinking, or growing within the room, changes no capacity and hence no charge.
    if (size > self.capacity())
        makeRoom(self, script, size);
    self.resize(size);
}

// The element operator checks no bounds itself, so at and set each come with an index rule. at
// returns a copy: a script that changes the result has to store it with set.
template <class ArrayType>
void declareVectorArray(LibraryIndex& index, const char* luaName)
{
    using Element = typename ArrayType::ElementDataType;
    // clang-format off
    Class<ArrayType, Bases<Array>>(index, luaName)
        .factory(makeArray<ArrayType>, "size")
        .method("at", [](const ArrayType& self, unsigned index) { return self[index]; }, "index")
        .index(" index < self->getNumElements() ", &ArrayType::getNumElements)
        .method("clear", [](ArrayType& self) { self.clear(); })
        .method("push_back", pushBack<ArrayType>, "vec")
        .method("resize", resize<ArrayType>, "size")
        .method("set", [](ArrayType& self, unsigned index, const Element& vec) { self[index] = vec; }, "index", "vec")
        .index(" index < self->getNumElements() ", &ArrayType::getNumElements);
    // clang-format on
}

// The type enum lists what getType can report, also for arrays that came from the library; only
// the two-, three- and four-component float arrays get a class that scripts can create.
void declareArrays(LibraryIndex& index)
{
    // clang-format off
    Enum<Array::Type>(index, "osg.Array.Type")
        .value("ArrayType", Array::ArrayType)
        .value("ByteArrayType", Array::ByteArrayType)
        .value("ShortArrayType", Array::ShortArrayType)
        .value("IntArrayType", Array::IntArrayType)
        .value("UByteArrayType", Array::UByteArrayType)
        .value("UShortArrayType", Array::UShortArrayType)
        .value("UIntArrayType", Array::UIntArrayType)
        .value("Vec4ubArrayType", Array::Vec4ubArrayType)
        .value("FloatArrayType", Array::FloatArrayType)
        .value("Vec2ArrayType", Array::Vec2ArrayType)
        .value("Vec3ArrayType", Array::Vec3ArrayType)
        .value("Vec4ArrayType", Array::Vec4ArrayType)
        .value("Vec2sArrayType", Array::Vec2sArrayType)
        .value("Vec3sArrayType", Array::Vec3sArrayType)
        .value("Vec4sArrayType", Array::Vec4sArrayType)
        .value("Vec2bArrayType", Array::Vec2bArrayType)
        .value("Vec3bArrayType", Array::Vec3bArrayType)
        .value("Vec4bArrayType", Array::Vec4bArrayType)
        .value("DoubleArrayType", Array::DoubleArrayType)
        .value("Vec2dArrayType", Array::Vec2dArrayType)
        .value("Vec3dArrayType", Array::Vec3dArrayType)
        .value("Vec4dArrayType", Array::Vec4dArrayType)
        .value("MatrixArrayType", Array::MatrixArrayType);

    Class<Array, Bases<osg::BufferData>>(index, "osg.Array")
        .method("getDataSize", &Array::getDataSize)
        .method("getNumElements", &Array::getNumElements)
        .method("getTotalDataSize", &Array::getTotalDataSize)
        .method("getType", &Array::getType);
    // clang-format on

    declareVectorArray<osg::Vec2Array>(index, "osg.Vec2Array");
    declareVectorArray<osg::Vec3Array>(index, "osg.Vec3Array");
    declareVectorArray<osg::Vec4Array>(index, "osg.Vec4Array");
}

void declarePrimitiveSets(LibraryIndex& index)
{
    // clang-format off
    Enum<PrimitiveSet::Mode>(index, "osg.PrimitiveSet.Mode")
        .value("POINTS", PrimitiveSet::POINTS)
        .value("LINES", PrimitiveSet::LINES)
        .value("LINE_STRIP", PrimitiveSet::LINE_STRIP)
        .value("LINE_LOOP", PrimitiveSet::LINE_LOOP)
        .value("TRIANGLES", PrimitiveSet::TRIANGLES)
        .value("TRIANGLE_STRIP", PrimitiveSet::TRIANGLE_STRIP)
        .value("TRIANGLE_FAN", PrimitiveSet::TRIANGLE_FAN)
        .value("QUADS", PrimitiveSet::QUADS)
        .value("QUAD_STRIP", PrimitiveSet::QUAD_STRIP)
        .value("POLYGON", PrimitiveSet::POLYGON)
        .value("LINES_ADJACENCY", PrimitiveSet::LINES_ADJACENCY)
        .value("LINE_STRIP_ADJACENCY", PrimitiveSet::LINE_STRIP_ADJACENCY)
        .value("TRIANGLES_ADJACENCY", PrimitiveSet::TRIANGLES_ADJACENCY)
        .value("TRIANGLE_STRIP_ADJACENCY", PrimitiveSet::TRIANGLE_STRIP_ADJACENCY);

    Enum<PrimitiveSet::Type>(index, "osg.PrimitiveSet.Type")
        .value("PrimitiveType", PrimitiveSet::PrimitiveType)
        .value("DrawArraysPrimitiveType", PrimitiveSet::DrawArraysPrimitiveType)
        .value("DrawArrayLengthsPrimitiveType", PrimitiveSet::DrawArrayLengthsPrimitiveType)
        .value("DrawElementsUBytePrimitiveType", PrimitiveSet::DrawElementsUBytePrimitiveType)
        .value("DrawElementsUShortPrimitiveType", PrimitiveSet::DrawElementsUShortPrimitiveType)
        .value("DrawElementsUIntPrimitiveType", PrimitiveSet::DrawElementsUIntPrimitiveType);

    Class<PrimitiveSet, Bases<osg::BufferData>>(index, "osg.PrimitiveSet")
        .method("getMode", &PrimitiveSet::getMode)
        .method("setMode", &PrimitiveSet::setMode, "mode")
        .method("getTotalDataSize", &PrimitiveSet::getTotalDataSize)
        .method("getType", &PrimitiveSet::getType);

    // Scripts create the checked subclass, but the class is declared for the library's type. An
    // unsigned first above the signed range survives the trip: 3000000000 is stored as
    // -1294967296, and fitsIn casts it back to 3000000000 before comparing.
    Class<DrawArrays, Bases<PrimitiveSet>>(index, "osg.DrawArrays")
        .factory([](PrimitiveSet::Mode mode) { return new CheckedDrawArrays(mode); }, "mode")
        .factory([](PrimitiveSet::Mode mode, unsigned first, unsigned count) { return new CheckedDrawArrays(mode, first, count); }, "mode", "first", "count");
    // clang-format on
}

} // namespace

void declareGeometry(LibraryIndex& index)
{
    declareArrays(index);
    declarePrimitiveSets(index);

    // clang-format off
    Class<Drawable, Bases<osg::Node>>(index, "osg.Drawable")
        .method("asGeometry", asGeometry)
        .method("computeBound", &Drawable::computeBound)
        .method("computeBoundingBox", &Drawable::computeBoundingBox)
        .method("dirtyBound", &Drawable::dirtyBound)
        .method("dirtyDisplayList", &Drawable::dirtyDisplayList)
        .method("getBound", &Drawable::getBound)
        .method("getBoundingBox", &Drawable::getBoundingBox)
        .method("getInitialBound", &Drawable::getInitialBound)
        .method("setInitialBound", &Drawable::setInitialBound, "bound")
        .method("getNumParents", [](const Drawable& self) { return self.getNumParents(); })
        .method("getParent", [](Drawable& self, unsigned i) -> osg::Node* { return self.getParent(i); }, "i")
        .index(" i < self->getNumParents() ", &Drawable::getNumParents)
        .method("getStateSet", [](Drawable& self) { return self.getStateSet(); })
        .method("getOrCreateStateSet", [](Drawable& self) { return self.getOrCreateStateSet(); })
        .method("setStateSet", [](Drawable& self, osg::StateSet* ss) { self.setStateSet(ss); }, "ss")
        .method("removeStateSet", [](Drawable& self) { self.setStateSet(nullptr); })
        .method("getUseDisplayList", &Drawable::getUseDisplayList)
        .method("setUseDisplayList", &Drawable::setUseDisplayList, "b")
        .method("getUseVertexBufferObjects", &Drawable::getUseVertexBufferObjects)
        .method("setUseVertexBufferObjects", &Drawable::setUseVertexBufferObjects, "b");

    // The factory makes a ScriptGeometry, since a plain geometry would announce no vertex count to
    // its primitive sets. The setters taking only an array are lambdas because the library's
    // members have a further parameter for the binding.
    Class<Geometry, Bases<Drawable>>(index, "osg.Geometry")
        .castableIf<isNoShapeDrawable>()
        .factory([] { return new ScriptGeometry; })
        .method("addPrimitiveSet", &Geometry::addPrimitiveSet, "set")
        .method("getNumPrimitiveSets", &Geometry::getNumPrimitiveSets)
        .method("getPrimitiveSetIndex", &Geometry::getPrimitiveSetIndex, "set")
        .method("insertPrimitiveSet", &Geometry::insertPrimitiveSet, "i", "set")
        .method("removePrimitiveSet", removePrimitiveSet, "i", "numElementsToRemove")
        .method("getVertexArray", overload<>(&Geometry::getVertexArray))
        .method("setVertexArray", &Geometry::setVertexArray, "array")
        .method("getNormalArray", overload<>(&Geometry::getNormalArray))
        .method("setNormalArray", [](Geometry& self, Array* array) { self.setNormalArray(array); }, "array")
        .method("getColorArray", overload<>(&Geometry::getColorArray))
        .method("setColorArray", [](Geometry& self, Array* array) { self.setColorArray(array); }, "array")
        .method("getSecondaryColorArray", overload<>(&Geometry::getSecondaryColorArray))
        .method("setSecondaryColorArray", [](Geometry& self, Array* array) { self.setSecondaryColorArray(array); }, "array")
        .method("getFogCoordArray", overload<>(&Geometry::getFogCoordArray))
        .method("setFogCoordArray", [](Geometry& self, Array* array) { self.setFogCoordArray(array); }, "array")
        .method("getTexCoordArray", overload<unsigned>(&Geometry::getTexCoordArray), "unit")
        .method("setTexCoordArray", [](Geometry& self, unsigned unit, Array* array) { self.setTexCoordArray(unit, array); }, "unit", "array")
        .index(" unit < 256 ", listLimitOf)
        .method("getVertexAttribArray", overload<unsigned>(&Geometry::getVertexAttribArray), "index")
        .method("setVertexAttribArray", [](Geometry& self, unsigned index, Array* array) { self.setVertexAttribArray(index, array); }, "index", "array")
        .index(" index < 256 ", listLimitOf)
        .method("getVertexAttribNormalize", [](const Geometry& self, unsigned index) { return self.getVertexAttribNormalize(index) != GL_FALSE; }, "index")
        .method("setVertexAttribNormalize", [](Geometry& self, unsigned index, bool norm) { self.setVertexAttribNormalize(index, norm); }, "index", "norm");

    // The image and the sub image may be set in either order, as their fit is checked at drawing
    // and bounding, not in the setters.
    Class<DrawPixels, Bases<Drawable>>(index, "osg.DrawPixels")
        .factory([] { return new CheckedDrawPixels; })
        .method("getImage", overload<>(&DrawPixels::getImage))
        .method("setImage", &DrawPixels::setImage, "image")
        .method("getPosition", overload<>(&DrawPixels::getPosition))
        .method("setPosition", &DrawPixels::setPosition, "pos")
        .method("getUseSubImage", &DrawPixels::getUseSubImage)
        .method("setUseSubImage", &DrawPixels::setUseSubImage, "use")
        .method("setSubImageDimensions", &DrawPixels::setSubImageDimensions, "offsetX", "offsetY", "width", "height");
    // clang-format on
}

} // namespace nqlua
