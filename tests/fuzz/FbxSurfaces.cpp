// The mutator of the fbx target. Besides libFuzzer's own changes to the bytes, it puts NURBS surfaces and patches of
// random kinds, sizes, orders and steps into the files it reads, with arrays that fit their sizes, written in the
// file's own format: a change of bytes rarely gets a surface's counts, points and knots to agree.
#include "plugins/fbx/format/Format.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

using fbxfile::Element;
using fbxfile::Property;

/// One mutation in this many is ours.
constexpr unsigned SURFACE_MUTATIONS = 4;
constexpr int64_t LARGEST_COUNT = 96;
constexpr int64_t LARGEST_ORDER = 6;
constexpr int64_t LARGEST_STEP = 20;
/// Far from the ids that files use.
constexpr int64_t FIRST_ID = int64_t{1} << 40;

using Random = std::mt19937_64;

int64_t between(Random& random, int64_t low, int64_t high)
{
    return std::uniform_int_distribution<int64_t>(low, high)(random);
}

Element& topElement(fbxfile::File& file, const char* name)
{
    Element* element = file.top.child(name);
    return element ? *element : file.top.add(name);
}

Property integer(int64_t value)
{
    return Property::ofInteger(Property::Kind::Int32, value);
}

/// The name of an object as the file's format writes it.
Property objectName(const fbxfile::File& file, const std::string& name, const std::string& kind)
{
    return Property::ofString(file.binary ? name + std::string("\0\1", 2) + kind : kind + "::" + name);
}

/// Points on a grid, or all alike so that they compress, or anywhere; weights of one, or not.
std::vector<double> pointsOf(Random& random, int64_t countU, int64_t countV, int components)
{
    const int64_t kind = between(random, 0, 2);
    std::vector<double> points;
    points.reserve(static_cast<size_t>(countU * countV * components));
    std::uniform_real_distribution<double> anywhere(-10, 10);
    for (int64_t v = 0; v < countV; ++v)
        for (int64_t u = 0; u < countU; ++u) {
            const double x = kind == 0 ? static_cast<double>(u) : kind == 1 ? 0.0 : anywhere(random);
            const double y = kind == 0 ? static_cast<double>(v) : kind == 1 ? 0.0 : anywhere(random);
            points.insert(points.end(), {x, y, kind == 2 ? anywhere(random) : 0.0});
            if (components == 4)
                points.push_back(kind == 2 ? anywhere(random) : 1.0);
        }
    return points;
}

/// A sorted knot vector, its inner knots repeated now and then.
std::vector<double> knotsOf(Random& random, int64_t count)
{
    std::vector<double> knots;
    double knot = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (between(random, 0, 3) != 0)
            knot += static_cast<double>(between(random, 1, 3));
        knots.push_back(knot);
    }
    return knots;
}

void addSurface(fbxfile::File& file, Random& random)
{
    static const char* const patchTypes[] = {"Bezier", "BezierQuadric", "BSpline", "Linear", "Cardinal"};
    const bool patch = between(random, 0, 1) == 1;
    const char* kind = patch ? "Patch" : "NurbsSurface";
    const int64_t countU = between(random, 1, LARGEST_COUNT);
    const int64_t countV = between(random, 1, LARGEST_COUNT);
    const int64_t model = FIRST_ID + between(random, 0, FIRST_ID);
    const int64_t geometry = model + 1;

    Element& objects = topElement(file, "Objects");
    Element& node = objects.add("Model");
    node.properties = {Property::ofInteger(Property::Kind::Int64, model), objectName(file, "Surface", "Model"),
                       Property::ofString(kind)};
    Element& surface = objects.add("Geometry");
    surface.properties = {Property::ofInteger(Property::Kind::Int64, geometry), objectName(file, "Surface", "Geometry"),
                          Property::ofString(kind)};
    surface.add("Dimensions").properties = {integer(countU), integer(countV)};
    surface.add("Step").properties = {integer(between(random, 0, LARGEST_STEP)),
                                      integer(between(random, 0, LARGEST_STEP))};
    if (patch) {
        surface.add("PatchType").properties = {Property::ofString(patchTypes[between(random, 0, 4)]),
                                               Property::ofString(patchTypes[between(random, 0, 4)])};
        surface.add("Points").properties = {Property::ofReals(pointsOf(random, countU, countV, 3))};
    } else {
        const int64_t orderU = between(random, 1, std::min(countU, LARGEST_ORDER));
        const int64_t orderV = between(random, 1, std::min(countV, LARGEST_ORDER));
        surface.add("NurbsSurfaceOrder").properties = {integer(orderU), integer(orderV)};
        surface.add("Points").properties = {Property::ofReals(pointsOf(random, countU, countV, 4))};
        surface.add("KnotVectorU").properties = {Property::ofReals(knotsOf(random, countU + orderU))};
        surface.add("KnotVectorV").properties = {Property::ofReals(knotsOf(random, countV + orderV))};
    }

    Element& connections = topElement(file, "Connections");
    for (const auto& [source, destination] : {std::pair{model, int64_t{0}}, std::pair{geometry, model}})
        connections.add("C").properties = {Property::ofString("OO"), Property::ofInteger(Property::Kind::Int64, source),
                                           Property::ofInteger(Property::Kind::Int64, destination)};
}

/// Drops the surfaces and patches that the file has, so that the new ones take their place.
void dropSurfaces(fbxfile::File& file)
{
    Element* objects = file.top.child("Objects");
    if (!objects)
        return;
    std::erase_if(objects->children, [](const Element& object) {
        const Property* subclass = object.property(2);
        return object.name == "Geometry" && subclass &&
               (subclass->toString() == "NurbsSurface" || subclass->toString() == "Patch");
    });
}

} // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed)
{
    Random random(seed);
    if (between(random, 0, SURFACE_MUTATIONS - 1) != 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    fbxfile::File file;
    try {
        file = fbxfile::readFile({reinterpret_cast<const char*>(data), size});
    } catch (const fbxfile::FormatError&) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    if (between(random, 0, 1) == 0)
        dropSurfaces(file);
    for (int64_t count = between(random, 1, 3); count > 0; --count)
        addSurface(file, random);
    const std::string bytes = file.binary ? fbxfile::writeBinary(file) : fbxfile::writeText(file);
    if (bytes.size() > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, bytes.data(), bytes.size());
    return bytes.size();
}
