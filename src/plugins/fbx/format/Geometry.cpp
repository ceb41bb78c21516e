/*
 * Turns the geometry elements of an FBX document into plain meshes, shape offsets and animation
 * curves. Polygon meshes go through one templated reader that runs either on views of the
 * document's arrays or on arrays moved out of it, control points and corners first, because the
 * layers are checked against their counts. NURBS surfaces and patches are reduced to the same pair
 * of B-spline bases and sampled on a grid, and each surface draws on a shared vertex budget.
 * Broken topology, sizes or key counts throw FormatError, while a layer that does not fit only
 * loses its mapping.
 */
#include "plugins/fbx/format/Geometry.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace fbxfile {
namespace {

constexpr int64_t ATTRIBUTE_INTERPOLATION_MASK = 0x0000000e;
constexpr size_t FLOATS_PER_ATTRIBUTE = 4;

// Copies the numbers, so the result does not depend on the document, unlike a view from realsIn. A
// null element or one without properties gives an empty vector.
std::vector<double> realsOf(const Element* element)
{
    const Property* values = element ? element->property(0) : nullptr;
    return values ? values->toReals() : std::vector<double>();
}

std::vector<int64_t> integersOf(const Element* element)
{
    const Property* values = element ? element->property(0) : nullptr;
    return values ? values->toIntegers() : std::vector<int64_t>();
}

std::string textOf(const Element* element)
{
    const Property* value = element ? element->property(0) : nullptr;
    return value ? value->toString() : std::string();
}

Mapping mappingOf(const std::string& text)
{
    if (text == "ByVertice" || text == "ByVertex" || text == "ByControlPoint")
        return Mapping::ByControlPoint;
    if (text == "ByPolygonVertex")
        return Mapping::ByPolygonVertex;
    if (text == "ByPolygon")
        return Mapping::ByPolygon;
    if (text == "ByEdge")
        return Mapping::ByEdge;
    if (text == "AllSame")
        return Mapping::AllSame;
    return Mapping::None;
}

Reference referenceOf(const std::string& text)
{
    if (text == "Index")
        return Reference::Index;
    if (text == "IndexToDirect")
        return Reference::IndexToDirect;
    // A missing or unknown text counts as Direct, whereas mappingOf gives None for one.
    return Reference::Direct;
}

/// The number of values that a mapping needs.
size_t mappedCount(Mapping mapping, const Mesh& mesh)
{
    switch (mapping) {
    case Mapping::ByControlPoint:
        return mesh.controlPointCount();
    case Mapping::ByPolygonVertex:
        return mesh.corners.size();
    case Mapping::ByPolygon:
        return mesh.polygonCount();
    case Mapping::AllSame:
        return 1;
    default:
        // ByEdge and None ask for 0 values, so the count comparisons in readLayerElement cannot
        // fail for them.
        return 0;
    }
}

template <typename Arrays>
LayerElement readLayerElement(typename Arrays::Element& element, const Mesh& mesh, const char* valuesName,
                              const char* indexName, int components)
{
    LayerElement layer;
    layer.name = textOf(element.child("Name"));
    layer.mapping = mappingOf(textOf(element.child("MappingInformationType")));
    layer.reference = referenceOf(textOf(element.child("ReferenceInformationType")));
    layer.components = components;
    if (valuesName)
        layer.direct = Arrays::reals(element.child(valuesName));
    if (indexName)
        layer.index = Arrays::integers(element.child(indexName));
    if (components == 0) {
        // Materials: the index array holds material numbers, which the node's material list checks.
        layer.reference = layer.reference == Reference::Direct ? Reference::IndexToDirect : layer.reference;
        // Returning here skips the range checks below, which would compare material numbers with a
        // value array that materials do not have.
        return layer;
    }
    const size_t values = layer.valueCount();
    const size_t needed = mappedCount(layer.mapping, mesh);
    // With 24 corners mapped ByPolygonVertex, 24 values and no index, value i belongs to corner i,
    // which is what Direct means.
    if (layer.reference != Reference::Direct && layer.index.empty() && values >= needed)
        layer.reference = Reference::Direct; // Some writers leave out an index that would count up.
    // Too few values or indices would let a reader run past the end. The layer stays in the list,
    // so later layers keep their positions, but its mapping becomes None.
    if (layer.reference == Reference::Direct) {
        if (values < needed)
            layer.mapping = Mapping::None;
    } else if (layer.index.size() < needed || values == 0) {
        layer.mapping = Mapping::None;
    } else if (std::any_of(layer.index.begin(), layer.index.end(),
                           [&](int64_t i) { return i < 0 || static_cast<size_t>(i) >= values; })) {
        // The scan above comes first so that own() is called only when an index has to change. A
        // bad index then points at value 0, which exists because `values` is not 0 here.
        for (int64_t& i : layer.index.own())
            if (i < 0 || static_cast<size_t>(i) >= values)
                i = 0;
    }
    return layer;
}

template <typename GeometryElement, typename Read>
void readLayers(GeometryElement& geometry, const char* elementName, std::vector<LayerElement>& out, Read read)
{
    // Layers are ordered by the number in their first property, taken as 0 when absent. The stable
    // sort keeps the file's order between equal numbers, and the pointers stay valid because
    // `children` itself is not changed meanwhile.
    std::vector<std::pair<int64_t, GeometryElement*>> found;
    for (GeometryElement& child : geometry.children)
        if (child.name == elementName)
            found.emplace_back(child.property(0) ? child.property(0)->toInteger() : 0, &child);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [number, element] : found)
        out.push_back(read(*element));
}

} // namespace

// Gives a view of the stored reals where there are any, so the element must outlive the result and
// keep its array. Integers have to be converted and come back as a new array.
Numbers<double> realsIn(const Element* element)
{
    const Property* values = element ? element->property(0) : nullptr;
    if (!values)
        return {};
    if (!values->reals.empty() || values->kind == Property::Kind::FloatArray ||
        values->kind == Property::Kind::DoubleArray)
        return Numbers<double>::viewOf(values->reals);
    return values->toReals();
}

Numbers<int64_t> integersIn(const Element* element)
{
    const Property* values = element ? element->property(0) : nullptr;
    if (!values)
        return {};
    // The same test as in Property::toIntegers: it holds exactly when that method would return the
    // stored integers unconverted, so a view gives the same numbers without the copy.
    if (!values->integers.empty() || !values->isArray() || values->reals.empty())
        return Numbers<int64_t>::viewOf(values->integers);
    return values->toIntegers();
}

namespace {

/// The document's arrays as a mesh views them, left in place for other readers.
struct Viewing {
    using Element = const fbxfile::Element;
    static Numbers<double> reals(Element* element) { return realsIn(element); }
    static Numbers<int64_t> integers(Element* element) { return integersIn(element); }
};

/// The document's arrays as the last reader of a geometry takes them: moved where they are stored as they are used,
/// converted where they are not.
struct Taking {
    using Element = fbxfile::Element;
    static Numbers<double> reals(Element* element)
    {
        Property* values = element ? element->property(0) : nullptr;
        if (!values)
            return {};
        // Moving empties the property, so a second read of the same element finds nothing. The
        // condition is the one realsIn uses, which keeps readMesh and takeMesh in agreement on the
        // numbers.
        if (!values->reals.empty() || values->kind == Property::Kind::FloatArray ||
            values->kind == Property::Kind::DoubleArray)
            return std::move(values->reals);
        return values->toReals();
    }
    static Numbers<int64_t> integers(Element* element)
    {
        Property* values = element ? element->property(0) : nullptr;
        if (!values)
            return {};
        if (!values->integers.empty() || !values->isArray() || values->reals.empty())
            return std::move(values->integers);
        return values->toIntegers();
    }
};

/// Frees every array of the element and of its children.
void dropArrays(Element& element)
{
    // Swapping with a temporary releases the memory at once; clear() would leave the capacity
    // allocated. Strings and raw bytes are kept.
    for (Property& property : element.properties) {
        std::vector<int64_t>().swap(property.integers);
        std::vector<double>().swap(property.reals);
    }
    for (Element& child : element.children)
        dropArrays(child);
}

template <typename Arrays>
Mesh readMeshOf(typename Arrays::Element* element)
{
    Mesh mesh;
    if (!element)
        return mesh;
    // Control points and corners must be complete before the layers are read, since mappedCount
    // takes its numbers from this mesh.
    mesh.controlPoints = Arrays::reals(element->child("Vertices"));
    const Numbers<int64_t> stored = Arrays::integers(element->child("PolygonVertexIndex"));
    const auto count = static_cast<int64_t>(mesh.controlPointCount());
    mesh.corners.reserve(stored.size());
    // One start per closed polygon, plus the leading 0 and a possible end for a last polygon that
    // the file leaves open.
    mesh.polygonStarts.reserve(
        static_cast<size_t>(std::count_if(stored.begin(), stored.end(), [](int64_t index) { return index < 0; })) + 2);
    mesh.polygonStarts.push_back(0);
    for (int64_t index : stored) {
        const bool last = index < 0;
        // A negative index closes its polygon and holds the complement of the point. Stored 0, 1,
        // 2, -4 is one quad over the points 0, 1, 2, 3, because ~(-4) is 3. The complement also
        // cannot overflow, as negating the smallest integer would.
        const int64_t point = last ? ~index : index;
        if (point >= count)
            throw FormatError("A polygon of a mesh names a control point that does not exist");
        mesh.corners.push_back(static_cast<int32_t>(point));
        if (last)
            mesh.polygonStarts.push_back(static_cast<int32_t>(mesh.corners.size()));
    }
    // Corners after the last negative index form a polygon of their own. This keeps the rule that
    // polygon i spans polygonStarts[i] up to polygonStarts[i + 1], and that the last entry equals
    // the number of corners.
    if (mesh.polygonStarts.back() != static_cast<int32_t>(mesh.corners.size()))
        mesh.polygonStarts.push_back(static_cast<int32_t>(mesh.corners.size()));

    readLayers(*element, "LayerElementNormal", mesh.normals,
               [&](auto& layer) { return readLayerElement<Arrays>(layer, mesh, "Normals", "NormalsIndex", 3); });
    readLayers(*element, "LayerElementColor", mesh.colors,
               [&](auto& layer) { return readLayerElement<Arrays>(layer, mesh, "Colors", "ColorIndex", 4); });
    readLayers(*element, "LayerElementUV", mesh.uvs,
               [&](auto& layer) { return readLayerElement<Arrays>(layer, mesh, "UV", "UVIndex", 2); });
    readLayers(*element, "LayerElementMaterial", mesh.materials,
               [&](auto& layer) { return readLayerElement<Arrays>(layer, mesh, nullptr, "Materials", 0); });
    return mesh;
}

} // namespace

Mesh readMesh(const Object& geometry)
{
    return readMeshOf<Viewing>(geometry.element);
}

// Leaves the geometry's element without number arrays, so whatever else needs them has to read
// them before this call. Dropping also frees arrays that were converted rather than moved and
// those that the mesh does not use.
Mesh takeMesh(Object& geometry)
{
    Mesh mesh = readMeshOf<Taking>(geometry.element);
    if (geometry.element)
        dropArrays(*geometry.element);
    return mesh;
}

namespace {

constexpr int64_t MAX_STEP = 16;
/// The most vertices one surface's grid may have, whatever the budget: its corners are numbered in 32 bits.
constexpr int64_t MAX_GRID_VERTICES = int64_t{1} << 20;
constexpr int64_t MAX_ORDER = 16;

/// The B-spline basis functions of one direction, by Cox and de Boor.
class Basis {
public:
    // Expects count + order finite knots in rising order and count >= order >= 1. Nothing is
    // checked here; the callers check a file's knots or build their own.
    Basis(std::vector<double> knots, int order, int count) : knots_(std::move(knots)), order_(order), count_(count) {}

    // The curve is defined only where `order` functions overlap, from knot order - 1 to knot
    // count. For order 4, 7 points and the knots 0,0,0,0,1,1,1,2,2,2,2 that is knot 3 to knot 7,
    // so t runs from 0 to 2.
    double start() const { return knots_[static_cast<size_t>(order_ - 1)]; }
    double end() const { return knots_[static_cast<size_t>(count_)]; }
    int order() const { return order_; }
    // Counts intervals of zero length too: the knots above give 4 spans, though only two of them
    // have any width.
    int64_t spans() const { return count_ - order_ + 1; }

    /// The `order` functions that may be other than zero at t, written to `values`; returns the index of the first.
    /// The others are zero.
    int64_t at(double t, double* values) const
    {
        // The knot span of t: the last of order - 1 .. count - 1 whose knot is not after t.
        const auto first = knots_.begin() + (order_ - 1);
        // Knot `count` is left out of the search, so t at the very end still falls into span count
        // - 1 instead of one past the last usable span.
        const auto last = knots_.begin() + count_;
        const int64_t span = std::max<int64_t>(std::upper_bound(first, last, t) - knots_.begin() - 1, order_ - 1);
        const int64_t base = span - (order_ - 1);
        // `values` needs room for order + 1 numbers. The extra one stays zero and is read as
        // value[1] when i reaches the span.
        std::fill(values, values + order_ + 1, 0.0);
        values[order_ - 1] = 1.0;
        const auto knot = [&](int64_t i) { return knots_[static_cast<size_t>(i)]; };
        // Each degree is computed in place from the one below. The index must rise, because
        // value[1] still has to hold the lower degree when value[0] is replaced. For order 2,
        // knots 0,0,1,1 and t = 0.25, the span is 1 and the values go from 0, 1 to 0.75, 0.25.
        for (int degree = 1; degree < order_; ++degree)
            for (int64_t i = span - degree; i <= span; ++i) {
                double* value = values + (i - base);
                const double left = knot(i + degree) - knot(i);
                const double right = knot(i + degree + 1) - knot(i + 1);
                // Repeated knots make the width zero; the term then counts as 0 by convention,
                // which avoids dividing by zero.
                const double a = left > 0 ? (t - knot(i)) / left * value[0] : 0.0;
                const double b = right > 0 ? (knot(i + degree + 1) - t) / right * value[1] : 0.0;
                value[0] = a + b;
            }
        return base;
    }

private:
    std::vector<double> knots_;
    int order_;
    int count_;
};

std::pair<int64_t, int64_t> pairOf(const Element* element)
{
    if (!element || element->properties.size() < 2)
        throw FormatError("A NURBS surface lacks its sizes");
    return {element->properties[0].toInteger(), element->properties[1].toInteger()};
}

/// The steps per knot span that the budget and the ceiling of a grid allow, as close to those asked for as they
/// allow, or nothing when even one step each way is too many.
std::optional<std::pair<int64_t, int64_t>> allowedSteps(const Basis& basisU, const Basis& basisV, int64_t stepU,
                                                        int64_t stepV, TessellationBudget& budget)
{
    // Worked out in double, since a product of large spans and steps could overflow an integer
    // before it is compared.
    const auto vertices = [&](int64_t u, int64_t v) {
        return (static_cast<double>(basisU.spans()) * static_cast<double>(u) + 1) *
               (static_cast<double>(basisV.spans()) * static_cast<double>(v) + 1);
    };
    // Each surface may use an equal share of what is left, and what it does not use passes to the
    // later ones. With 1000 vertices for 4 surfaces the share is 250; if the first takes 100, the
    // next may use 900 / 3 = 300.
    const auto allowed =
        static_cast<double>(std::min(budget.vertices / std::max<int64_t>(budget.surfaces, 1), MAX_GRID_VERTICES));
    budget.surfaces = std::max<int64_t>(budget.surfaces - 1, 1);
    int64_t u = std::clamp<int64_t>(stepU, 1, MAX_STEP);
    int64_t v = std::clamp<int64_t>(stepV, 1, MAX_STEP);
    const std::pair asked{u, v};
    // Lowers the larger step first, and U on a tie, so neither goes below 1. With 2 and 3 spans,
    // steps of 4 and 4 make 9 * 13 = 117 vertices; if 100 are allowed, U drops to 3 and 7 * 13 =
    // 91 fits.
    while (vertices(u, v) > allowed && (u > 1 || v > 1))
        (u >= v ? u : v) -= 1;
    if (vertices(u, v) > allowed)
        return std::nullopt;
    // Only an accepted surface is charged; a refused one has lowered the surface count but leaves
    // the vertices untouched.
    budget.vertices -= static_cast<int64_t>(vertices(u, v));
    budget.coarsened = std::pair{u, v} != asked;
    return std::pair{u, v};
}

/// The surface of the bases over the control points (x, y, z, w; u fastest), cut into `step` parts per knot span.
std::optional<Mesh> tessellateGrid(const Basis& basisU, const Basis& basisV, const std::vector<double>& points,
                                   int64_t countU, int64_t askedU, int64_t askedV, TessellationBudget& budget)
{
    // Reset before the steps are chosen, so that a refused surface does not keep the flag of the
    // one before it.
    budget.coarsened = false;
    const auto steps = allowedSteps(basisU, basisV, askedU, askedV, budget);
    if (!steps)
        return std::nullopt;
    // Both fit an int because allowedSteps has capped the grid, and both are at least 1, so the
    // divisions by them below are sound.
    const auto columns = static_cast<int>(basisU.spans() * steps->first);
    const auto rows = static_cast<int>(basisV.spans() * steps->second);

    Mesh mesh;
    const auto vertexCount = static_cast<size_t>(columns + 1) * static_cast<size_t>(rows + 1);
    std::vector<double>& grid = mesh.controlPoints.own();
    grid.reserve(3 * vertexCount);
    std::vector<double> uvs;
    uvs.reserve(2 * vertexCount);
    // The functions of each column, `order` of them from the index of the first.
    const auto orderU = static_cast<size_t>(basisU.order());
    // The U functions depend on the column alone, so they are computed once and reused in each
    // row. Every column has a stride of order + 1, the room that Basis::at writes to.
    std::vector<double> columnValues((static_cast<size_t>(columns) + 1) * (orderU + 1));
    std::vector<int64_t> columnFirst(static_cast<size_t>(columns) + 1);
    for (int column = 0; column <= columns; ++column)
        columnFirst[static_cast<size_t>(column)] =
            basisU.at(basisU.start() + (basisU.end() - basisU.start()) * column / columns,
                      columnValues.data() + static_cast<size_t>(column) * (orderU + 1));
    std::vector<double> nv(static_cast<size_t>(basisV.order()) + 1);
    for (int row = 0; row <= rows; ++row) {
        const double v = basisV.start() + (basisV.end() - basisV.start()) * row / rows;
        const int64_t firstV = basisV.at(v, nv.data());
        for (int column = 0; column <= columns; ++column) {
            const double* nu = columnValues.data() + static_cast<size_t>(column) * (orderU + 1);
            const int64_t firstU = columnFirst[static_cast<size_t>(column)];
            double sum[4] = {0, 0, 0, 0};
            for (int64_t j = 0; j < basisV.order(); ++j)
                for (int64_t i = 0; i < basisU.order(); ++i) {
                    // Points lie row by row with U fastest, four numbers each. With countU = 4,
                    // the point at V index 2 and U index 1 is number 9 and starts at 36.
                    const double* p = points.data() + 4 * static_cast<size_t>((firstV + j) * countU + firstU + i);
                    // Coordinates are stored without their weight, so it is multiplied in here and
                    // divided out below. Two points at x = 0 with weight 1 and x = 1 with weight
                    // 3, each with a basis value of 0.5, give 1.5 / 2 = 0.75.
                    const double weight = nu[i] * nv[static_cast<size_t>(j)] * p[3];
                    for (int k = 0; k < 3; ++k)
                        sum[k] += weight * p[k];
                    sum[3] += weight;
                }
            // Weights that cancel out or are all zero put the vertex at the origin instead of
            // dividing by zero.
            for (int k = 0; k < 3; ++k)
                grid.push_back(sum[3] != 0 ? sum[k] / sum[3] : 0.0);
            uvs.push_back(static_cast<double>(column) / columns);
            uvs.push_back(static_cast<double>(row) / rows);
        }
    }
    const auto index = [&](int row, int column) { return static_cast<int32_t>(row * (columns + 1) + column); };
    mesh.polygonStarts.push_back(0);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            // The quad goes along U first and then along V, so its winding agrees with the normals
            // below, which are the cross product of the U and V directions.
            for (const int32_t corner :
                 {index(row, column), index(row, column + 1), index(row + 1, column + 1), index(row + 1, column)})
                mesh.corners.push_back(corner);
            mesh.polygonStarts.push_back(static_cast<int32_t>(mesh.corners.size()));
        }

    // Normals from the neighbouring grid points.
    LayerElement normals;
    // Normals and texture coordinates are written one per grid vertex in the order of the control
    // points, so no index is needed.
    normals.mapping = Mapping::ByControlPoint;
    normals.components = 3;
    const auto point = [&](int row, int column) {
        const double* p = grid.data() + 3 * static_cast<size_t>(index(row, column));
        return std::array<double, 3>{p[0], p[1], p[2]};
    };
    for (int row = 0; row <= rows; ++row)
        for (int column = 0; column <= columns; ++column) {
            // Clamping the neighbours gives a one-sided difference at the borders. The differing
            // distance does not matter, since only the direction survives the normalising.
            const auto a = point(row, std::max(column - 1, 0)), b = point(row, std::min(column + 1, columns));
            const auto c = point(std::max(row - 1, 0), column), d = point(std::min(row + 1, rows), column);
            const double du[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double dv[3] = {d[0] - c[0], d[1] - c[1], d[2] - c[2]};
            double n[3] = {du[1] * dv[2] - du[2] * dv[1], du[2] * dv[0] - du[0] * dv[2], du[0] * dv[1] - du[1] * dv[0]};
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Where a side of the surface collapses to a point, the cross product can be zero; the
            // normal is then left as zero rather than becoming NaN.
            for (double& component : n)
                component = length > 0 ? component / length : 0.0;
            normals.direct.own().insert(normals.direct.own().end(), n, n + 3);
        }
    mesh.normals.push_back(std::move(normals));
    LayerElement uvElement;
    uvElement.mapping = Mapping::ByControlPoint;
    uvElement.components = 2;
    uvElement.direct = std::move(uvs);
    mesh.uvs.push_back(std::move(uvElement));
    return mesh;
}

/// A clamped knot vector of the order over the count of points, with each inner knot repeated.
std::vector<double> clampedKnots(int64_t order, int64_t count, int64_t repeat)
{
    // Gives count + order knots and needs count >= order. For order 4, 7 points and a repeat of 3,
    // there are four 0s, then 1, 1, 1, then four 2s: two cubic Bezier pieces that share their
    // middle point.
    std::vector<double> knots(static_cast<size_t>(order), 0.0);
    const int64_t inner = count - order;
    double value = 0;
    for (int64_t i = 0; i < inner; ++i)
        knots.push_back(i % repeat == 0 ? ++value : value);
    knots.insert(knots.end(), static_cast<size_t>(order), value + 1);
    return knots;
}

// Finiteness is tested first because NaN compares false with everything and could slip through
// is_sorted. Equal neighbours are allowed, as repeated knots are normal.
bool isKnotVector(const std::vector<double>& knots)
{
    return std::all_of(knots.begin(), knots.end(), [](double knot) { return std::isfinite(knot); }) &&
           std::is_sorted(knots.begin(), knots.end());
}

} // namespace

std::optional<Mesh> tessellateNurbsSurface(const Object& geometry, TessellationBudget& budget)
{
    const auto [orderU, orderV] = pairOf(geometry.child("NurbsSurfaceOrder"));
    const auto [countU, countV] = pairOf(geometry.child("Dimensions"));
    const auto [stepU, stepV] = pairOf(geometry.child("Step"));
    const std::vector<double> points = realsOf(geometry.child("Points"));
    std::vector<double> knotsU = realsOf(geometry.child("KnotVectorU"));
    std::vector<double> knotsV = realsOf(geometry.child("KnotVectorV"));
    // Once this passes, the lookups in Basis and tessellateGrid stay inside the arrays: order +
    // count knots each way and four numbers per point. The lower bounds come before the casts, so
    // no negative count is turned into a huge unsigned one.
    if (orderU < 1 || orderV < 1 || orderU > MAX_ORDER || orderV > MAX_ORDER || countU < orderU || countV < orderV ||
        static_cast<uint64_t>(countU) * static_cast<uint64_t>(countV) * 4 > points.size() ||
        knotsU.size() != static_cast<size_t>(countU + orderU) ||
        knotsV.size() != static_cast<size_t>(countV + orderV) || !isKnotVector(knotsU) || !isKnotVector(knotsV))
        throw FormatError("A NURBS surface is damaged");
    const Basis basisU(std::move(knotsU), static_cast<int>(orderU), static_cast<int>(countU));
    const Basis basisV(std::move(knotsV), static_cast<int>(orderV), static_cast<int>(countV));
    return tessellateGrid(basisU, basisV, points, countU, stepU, stepV, budget);
}

// Applies the same test that tessellatePatch starts with, so a patch of an unsupported kind is not
// counted.
int64_t tessellatedSurfaceCount(const Document& document)
{
    const std::vector<Object*>& geometries = document.objectsOf("Geometry");
    return std::count_if(geometries.begin(), geometries.end(), [](const Object* geometry) {
        return geometry->subclass == "NurbsSurface" || (geometry->subclass == "Patch" && isTessellatedPatch(*geometry));
    });
}

bool isTessellatedPatch(const Object& geometry)
{
    const Element* types = geometry.child("PatchType");
    if (!types || types->properties.size() < 2)
        return false;
    // One Cardinal direction is enough to rule the patch out, because the bases here cannot
    // represent that kind.
    for (const Property& type : types->properties)
        if (type.toString() == "Cardinal")
            return false;
    return true;
}

std::optional<Mesh> tessellatePatch(const Object& geometry, TessellationBudget& budget)
{
    // Passing this check also guarantees that PatchType exists and has two properties, which the
    // code below reads without asking again.
    if (!isTessellatedPatch(geometry))
        throw FormatError("A patch is of a kind that is not tessellated");
    const auto [countU, countV] = pairOf(geometry.child("Dimensions"));
    const auto [stepU, stepV] = pairOf(geometry.child("Step"));
    const Element* types = geometry.child("PatchType");
    // The order and the repetition of inner knots of each kind of patch.
    const auto shape = [](const std::string& type) -> std::pair<int64_t, int64_t> {
        if (type == "Bezier")
            return {4, 3};
        if (type == "BezierQuadric")
            return {3, 2};
        if (type == "BSpline")
            return {4, 1};
        // Any other name is treated as linear: order 2 joins neighbouring points with straight
        // lines.
        return {2, 1};
    };
    const auto [orderU, repeatU] = shape(types->properties[0].toString());
    const auto [orderV, repeatV] = shape(types->properties[1].toString());
    std::vector<double> points = realsOf(geometry.child("Points"));
    // At least `order` points are needed each way for a single span. The upper bound keeps the
    // product below at 2^40 or less, so it cannot overflow.
    if (countU < orderU || countV < orderV || countU > MAX_GRID_VERTICES || countV > MAX_GRID_VERTICES)
        throw FormatError("A patch is damaged");
    const auto count = static_cast<size_t>(countU * countV);
    // Exactly three numbers per point means there are no weights; each point then gets weight 1,
    // which makes the rational sum an ordinary one. Otherwise four numbers per point are required.
    if (points.size() == 3 * count) {
        std::vector<double> weighted;
        weighted.reserve(4 * count);
        for (size_t i = 0; i < count; ++i)
            weighted.insert(weighted.end(), {points[3 * i], points[3 * i + 1], points[3 * i + 2], 1.0});
        points = std::move(weighted);
    } else if (points.size() < 4 * count) {
        throw FormatError("A patch has too few points");
    }
    const Basis basisU(clampedKnots(orderU, countU, repeatU), static_cast<int>(orderU), static_cast<int>(countU));
    const Basis basisV(clampedKnots(orderV, countV, repeatV), static_cast<int>(orderV), static_cast<int>(countV));
    return tessellateGrid(basisU, basisV, points, countU, stepU, stepV, budget);
}

// Index i owns the three numbers from 3 * i on in both offset arrays, so 5 indices need 15
// offsets. Each index must name a control point of the mesh that the shape deforms, whose count
// the caller passes.
Shape readShape(const Object& geometry, size_t controlPointCount)
{
    Shape shape;
    shape.indices = integersOf(geometry.child("Indexes"));
    shape.offsets = realsOf(geometry.child("Vertices"));
    shape.normalOffsets = realsOf(geometry.child("Normals"));
    if (shape.offsets.size() < shape.indices.size() * 3)
        throw FormatError("A shape has fewer offsets than indices");
    for (int64_t index : shape.indices)
        if (index < 0 || static_cast<size_t>(index) >= controlPointCount)
            throw FormatError("A shape names a control point that does not exist");
    // Normal offsets are optional: an incomplete set is dropped whole, while missing position
    // offsets are an error.
    if (shape.normalOffsets.size() < shape.indices.size() * 3)
        shape.normalOffsets.clear();
    return shape;
}

Curve readCurve(const Object& object)
{
    Curve curve;
    if (const Element* fallback = object.child("Default"))
        if (const Property* value = fallback->property(0))
            curve.defaultValue = value->toReal();
    const Numbers<int64_t> times = integersIn(object.child("KeyTime"));
    const Numbers<double> values = realsIn(object.child("KeyValueFloat"));
    if (times.size() != values.size())
        throw FormatError("An animation curve has not as many times as values");
    const Numbers<int64_t> flags = integersIn(object.child("KeyAttrFlags"));
    const Numbers<double> data = realsIn(object.child("KeyAttrDataFloat"));
    const Numbers<int64_t> runs = integersIn(object.child("KeyAttrRefCount"));
    curve.keys.resize(times.size());
    size_t key = 0;
    // Attributes are shared by runs of consecutive keys. With counts 3 and 2, attribute 0 applies
    // to keys 0 to 2 and attribute 1 to keys 3 and 4.
    for (size_t attribute = 0; attribute < runs.size() && key < curve.keys.size(); ++attribute) {
        const int64_t flag = attribute < flags.size() ? flags[attribute] : 0;
        // An attribute's slopes are used only when its whole group of four is there: with 7
        // numbers, attribute 1 would need 8 and its keys keep their default slopes.
        const bool haveData = (attribute + 1) * FLOATS_PER_ATTRIBUTE <= data.size();
        // A negative count becomes 0 and one that is too large stops at the last key, so `key`
        // stays within the array.
        const int64_t run = std::clamp<int64_t>(runs[attribute], 0, static_cast<int64_t>(curve.keys.size() - key));
        for (int64_t i = 0; i < run; ++i, ++key) {
            CurveKey& target = curve.keys[key];
            target.interpolation = static_cast<int>(flag & ATTRIBUTE_INTERPOLATION_MASK);
            if (haveData) {
                target.rightSlope = static_cast<float>(data[attribute * FLOATS_PER_ATTRIBUTE]);
                target.nextLeftSlope = static_cast<float>(data[attribute * FLOATS_PER_ATTRIBUTE + 1]);
            }
        }
    }
    // Done apart from the runs, so keys that no run covers still get their time and value and keep
    // the default interpolation and slopes.
    for (size_t i = 0; i < curve.keys.size(); ++i) {
        curve.keys[i].time = times[i];
        curve.keys[i].value = static_cast<float>(values[i]);
    }
    return curve;
}

} // namespace fbxfile
