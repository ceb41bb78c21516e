#pragma once

#include "plugins/fbx/format/Document.h"

#include <optional>

namespace fbxfile {

/// Numbers of an array: those of the file, read in place where it stores them as they are used, or numbers of
/// their own (converted from the file's, or made). A view of the file's lives as long as the Document.
template <typename T>
class Numbers {
public:
    Numbers() = default;
    Numbers(std::vector<T> own) : own_(std::move(own)) {}
    static Numbers viewOf(const std::vector<T>& stored)
    {
        Numbers numbers;
        numbers.stored_ = &stored;
        return numbers;
    }

    const T* data() const { return stored_ ? stored_->data() : own_.data(); }
    size_t size() const { return stored_ ? stored_->size() : own_.size(); }
    bool empty() const { return size() == 0; }
    const T& operator[](size_t i) const { return data()[i]; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }

    /// The numbers as this array's own, copied from the file's first where it views them; for changing or adding.
    std::vector<T>& own()
    {
        if (stored_) {
            own_.assign(stored_->begin(), stored_->end());
            stored_ = nullptr;
        }
        return own_;
    }

private:
    const std::vector<T>* stored_ = nullptr;
    std::vector<T> own_;
};

/// The numbers of an element's first property: in place where the file stores them as reals or as integers, else
/// converted. None without the element or the property.
Numbers<double> realsIn(const Element* element);
Numbers<int64_t> integersIn(const Element* element);

/// How a layer element maps its values, numbered as the FBX kit numbers them.
enum class Mapping { None = 0, ByControlPoint = 1, ByPolygonVertex = 2, ByPolygon = 3, ByEdge = 4, AllSame = 5 };
enum class Reference { Direct = 0, Index = 1, IndexToDirect = 2 };

/// Normals, colours, UVs or materials of a mesh. "ByVertice" is by control point. Every index it holds lies in
/// its direct array, and every value it maps to exists; an element without the values that its mapping needs is
/// read with the mapping None, which nothing uses.
struct LayerElement {
    std::string name;
    Mapping mapping = Mapping::None;
    Reference reference = Reference::Direct;
    int components = 0;     ///< Numbers per value: 3 for normals, 4 for colours, 2 for UVs, 0 for materials.
    Numbers<double> direct; ///< components × value count, and less than a value more.
    Numbers<int64_t> index; ///< For Index and IndexToDirect; material indices for materials.

    size_t valueCount() const { return components ? direct.size() / static_cast<size_t>(components) : 0; }
    /// The position in the direct array of the value for a corner; −1 when the mapping is not read.
    int64_t valueIndex(int64_t controlPoint, int64_t polygonVertex, int64_t polygon) const
    {
        int64_t at = 0;
        switch (mapping) {
        case Mapping::ByControlPoint:
            at = controlPoint;
            break;
        case Mapping::ByPolygonVertex:
            at = polygonVertex;
            break;
        case Mapping::ByPolygon:
            at = polygon;
            break;
        case Mapping::AllSame:
            at = 0;
            break;
        default:
            return -1;
        }
        if (reference != Reference::Direct)
            return at >= 0 && static_cast<size_t>(at) < index.size() ? index[static_cast<size_t>(at)] : 0;
        return at;
    }
};

/// A mesh as polygons over control points. Each polygon's last corner is stored negated and one lower in the
/// file; here corners are plain indices, checked against the control points.
struct Mesh {
    Numbers<double> controlPoints;      ///< x, y, z, and less than a point more.
    std::vector<int32_t> corners;       ///< Control point of each polygon vertex.
    std::vector<int32_t> polygonStarts; ///< First polygon vertex of each polygon, and the total at the end.
    std::vector<LayerElement> normals, colors, uvs, materials;

    size_t controlPointCount() const { return controlPoints.size() / 3; }
    size_t polygonCount() const { return polygonStarts.empty() ? 0 : polygonStarts.size() - 1; }
    int polygonSize(size_t polygon) const { return polygonStarts[polygon + 1] - polygonStarts[polygon]; }
};

/// Reads a "Geometry" of subclass "Mesh"; a damaged one throws FormatError. The mesh views the document's arrays.
Mesh readMesh(const Object& geometry);
/// The same for the geometry's last reader: the mesh takes the arrays that it reads from the document, and the
/// geometry's other arrays are dropped, so that a large mesh is not held twice while it is built. What is left of
/// the geometry reads as a mesh without polygons.
Mesh takeMesh(Object& geometry);

/// How many grid vertices the surfaces of a file may still make, so that a small file cannot ask for a huge mesh.
/// Each surface may take an equal share of what the surfaces before it left.
struct TessellationBudget {
    int64_t vertices = 0;
    int64_t surfaces = 1;   ///< The surfaces still to be tessellated.
    bool coarsened = false; ///< The surface tessellated last was cut into fewer parts than it asks for.
};

/// The NURBS surfaces and patches of a document that are tessellated.
int64_t tessellatedSurfaceCount(const Document& document);

/// Tessellates a "Geometry" of subclass "NurbsSurface" on a regular grid: each knot span of each direction is cut
/// into the surface's "Step" parts, or into fewer where the grid would pass the budget, whose vertices it takes. The
/// mesh has quads, normals and UVs by control point. A surface that the budget cannot hold even at one part per span
/// gives nothing; a damaged surface throws FormatError.
std::optional<Mesh> tessellateNurbsSurface(const Object& geometry, TessellationBudget& budget);

/// Tessellates a "Geometry" of subclass "Patch" the same way. Linear, Bezier, quadric Bezier and B-spline patches are
/// read; cardinal ones are not.
bool isTessellatedPatch(const Object& geometry);
std::optional<Mesh> tessellatePatch(const Object& geometry, TessellationBudget& budget);

/// A blend shape's target: offsets of some control points, and of their normals.
struct Shape {
    std::vector<int64_t> indices;
    std::vector<double> offsets;       ///< x, y, z per index.
    std::vector<double> normalOffsets; ///< x, y, z per index, or empty.
};

Shape readShape(const Object& geometry, size_t controlPointCount);

/// Kit interpolation numbers of a key.
inline constexpr int INTERPOLATION_CONSTANT = 2;
inline constexpr int INTERPOLATION_LINEAR = 4;
inline constexpr int INTERPOLATION_CUBIC = 8;

struct CurveKey {
    int64_t time = 0; ///< Ticks.
    float value = 0;
    int interpolation = INTERPOLATION_LINEAR;
    float rightSlope = 0;    ///< Derivative leaving the key, per second.
    float nextLeftSlope = 0; ///< Derivative entering the next key, per second.
};

/// An "AnimationCurve": its keys in the file's order, their attributes expanded from the run-length coding.
struct Curve {
    double defaultValue = 0;
    std::vector<CurveKey> keys;

    /// The derivative entering key i: the slope that the key before it holds.
    float leftSlope(size_t i) const { return i > 0 ? keys[i - 1].nextLeftSlope : 0.0f; }
};

Curve readCurve(const Object& object);

} // namespace fbxfile
