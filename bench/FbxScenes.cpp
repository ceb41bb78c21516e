/*
 * Builds whole FBX files in memory, as strings of bytes, for three scenes: a coloured static
 * terrain and two sizes of a terrain skinned to animated bones. SceneFile collects objects,
 * connections, takes and settings as separate element trees, and its bytes() joins them into one
 * document and hands that to the binary writer. Terrain and Rig are plain arithmetic that give
 * positions, normals, point numbers and bone weights, which the add functions turn into elements.
 * Objects refer to one another by the ids that SceneFile gives out, so an object is made before it
 * is connected. The content comes from fixed formulas and constants, without a clock or a random
 * source.
 */
#include "FbxScenes.h"

#include "plugins/fbx/format/Document.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace bench::fbx {
namespace {

using fbxfile::Element;
using fbxfile::Property;
using Kind = Property::Kind;
using Matrix = std::array<double, 16>;

constexpr int FRAMES_PER_SECOND = 24;
// An integer division: key times are whole ticks, and they lie on exact frame times as long as the
// ticks of a second divide by 24.
constexpr int64_t TICKS_PER_FRAME = fbxfile::TICKS_PER_SECOND / FRAMES_PER_SECOND;
/// Linear interpolation, with the tangent flags an exporter sets beside it.
constexpr int64_t KEY_FLAGS_LINEAR = 0x00000104;

// The helpers from here on fix the stored kind of a property. Both integer ones take an int64_t,
// so the name chosen by the caller decides the width written: counts and versions go through
// int32, ids and times through int64.
Property int32(int64_t value)
{
    return Property::ofInteger(Kind::Int32, value);
}
Property int64(int64_t value)
{
    return Property::ofInteger(Kind::Int64, value);
}
Property real(double value)
{
    return Property::ofReal(Kind::Double, value);
}
Property text(std::string value)
{
    return Property::ofString(std::move(value));
}

// Returns the element inside its parent, so calls can be nested to fill a child at once. The
// properties replace whatever the element had; leaving them out gives an element that merely holds
// children.
Element& add(Element& parent, std::string name, std::vector<Property> properties = {})
{
    Element& element = parent.add(std::move(name));
    element.properties = std::move(properties);
    return element;
}

// Writes one "P" row of a Properties70 table: four strings (name, type, label, flags), then the
// values. The order is fixed by the format, since a row's fields are told apart by position alone.
void addValue(Element& table, const std::string& name, const std::string& type, const std::string& label,
              const std::string& flags, std::vector<Property> values)
{
    std::vector<Property> properties{text(name), text(type), text(label), text(flags)};
    for (Property& value : values)
        properties.push_back(std::move(value));
    add(table, "P", std::move(properties));
}

// The name serves as the type as well, which is how FBX describes "Lcl Translation" and its two
// siblings. The flag "A" marks the property as one that can be animated.
void addVector(Element& table, const std::string& name, double x, double y, double z)
{
    addValue(table, name, name, "", "A", {real(x), real(y), real(z)});
}

/// "Name\0\1Class", as the binary format stores an object's name.
std::string stored(const std::string& name, const std::string& kind)
{
    // The length of 2 is given because a literal converted without it would end at its zero byte,
    // and the name and the class would run together with nothing between them.
    return name + std::string("\0\1", 2) + kind;
}

// Row by row for row vectors, as FBX stores matrices: the offset is in elements 12 to 14, not in
// 3, 7 and 11.
Matrix translation(double x, double y, double z)
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

/// A file under construction. An element's children move as more are added, so a reference to an object stays good
/// only until the next object is made.
class SceneFile {
public:
    explicit SceneFile(int version) : version_(version)
    {
        // Axes count from 0 for X, so up is 1, the Y along which Terrain raises its heights. This
        // table is the one child of settings_, which settings() looks up and bytes() takes from
        // the front.
        Element& properties = add(settings_, "Properties70");
        for (const auto& [name, value] : {std::pair("UpAxis", 1),
                                          {"UpAxisSign", 1},
                                          {"FrontAxis", 2},
                                          {"FrontAxisSign", 1},
                                          {"CoordAxis", 0},
                                          {"CoordAxisSign", 1}})
            addValue(properties, name, "int", "Integer", "", {int32(value)});
        addValue(properties, "UnitScaleFactor", "double", "Number", "", {real(1)});
    }

    // Usable until bytes() has moved the table out; after that there is nothing left to add to.
    Element& settings() { return *settings_.child("Properties70"); }

    /// A new object; its id is returned through `id`.
    Element& object(const std::string& kind, const std::string& name, const std::string& subclass, int64_t& id)
    {
        // The count kept beside the id becomes the Definitions section. It goes by the element's
        // own kind ("AnimationCurve"), while the stored name carries the class from kindClass
        // ("AnimCurve").
        id = nextId_++;
        ++counts_[kind];
        return add(objects_, kind, {int64(id), text(stored(name, kindClass(kind))), text(subclass)});
    }

    /// A take of the file's Takes, which some readers go by to find a stack's time span.
    void take(const std::string& name, int64_t stop)
    {
        // The name has to equal that of the AnimationStack object, as nothing else ties the two
        // together. Takes are kept apart from the objects, so adding one leaves references to
        // objects good.
        Element& entry = add(takes_, "Take", {text(name)});
        add(entry, "FileName", {text(name + ".tak")});
        add(entry, "LocalTime", {int64(0), int64(stop)});
        add(entry, "ReferenceTime", {int64(0), int64(stop)});
    }

    // Object to object, child first: the source is attached to the destination. Destination 0 is
    // the scene's root, which has no object of its own.
    void connect(int64_t source, int64_t destination)
    {
        add(connections_, "C", {text("OO"), int64(source), int64(destination)});
    }

    // Object to a named property of the destination, as a curve node drives "Lcl Rotation" of a
    // bone or a curve drives "d|X" of a curve node.
    void connect(int64_t source, int64_t destination, const std::string& property)
    {
        add(connections_, "C", {text("OP"), int64(source), int64(destination), text(property)});
    }

    // Call it once, when the scene is complete: it moves the settings, objects, connections and
    // takes out of this object. Each top-level element is filled before the next is added to
    // file.top, because that may move the earlier ones and leave references to them dangling.
    std::string bytes()
    {
        fbxfile::File file;
        file.version = version_;
        Element& header = add(file.top, "FBXHeaderExtension");
        add(header, "FBXHeaderVersion", {int32(1003)});
        add(header, "FBXVersion", {int32(version_)});
        add(header, "EncryptionType", {int32(0)});
        add(header, "Creator", {text("nq_bench")});
        add(file.top, "FileId", {Property::ofString(std::string(16, '\x2a'), Kind::Raw)});
        add(file.top, "CreationTime", {text("1970-01-01 10:00:00:000")});
        add(file.top, "Creator", {text("nq_bench")});
        Element& settings = add(file.top, "GlobalSettings");
        add(settings, "Version", {int32(1000)});
        settings.children.push_back(std::move(settings_.children.front()));
        Element& definitions = add(file.top, "Definitions");
        add(definitions, "Version", {int32(100)});
        // The map is sorted by kind, so the order of the definitions does not depend on the order
        // in which objects were made.
        for (const auto& [kind, count] : counts_)
            add(add(definitions, "ObjectType", {text(kind)}), "Count", {int32(count)});
        objects_.name = "Objects";
        connections_.name = "Connections";
        file.top.children.push_back(std::move(objects_));
        file.top.children.push_back(std::move(connections_));
        // A scene without takes gets no Takes element at all. Otherwise "Current" has to be put in
        // front, since the takes were added before it.
        if (!takes_.children.empty()) {
            takes_.name = "Takes";
            takes_.children.insert(takes_.children.begin(), Element{"Current", {text("")}, {}});
            file.top.children.push_back(std::move(takes_));
        }
        return fbxfile::writeBinary(file);
    }

private:
    // Just the animation kinds have a shorter class in the stored name; other kinds, such as
    // "Model" or "Geometry", are their own class.
    static std::string kindClass(const std::string& kind)
    {
        if (kind == "AnimationStack")
            return "AnimStack";
        if (kind == "AnimationLayer")
            return "AnimLayer";
        if (kind == "AnimationCurveNode")
            return "AnimCurveNode";
        if (kind == "AnimationCurve")
            return "AnimCurve";
        return kind;
    }

    int version_;
    Element settings_;
    Element objects_;
    Element connections_;
    Element takes_;
    std::map<std::string, int> counts_;
    // Starts far from 0, which connections use for the root, and grows by one with each object, so
    // that no two share an id.
    int64_t nextId_ = 1000000;
};

/// A rolling height field of quads in the XZ plane, `columns` by `rows`, `size` units wide and deep.
struct Terrain {
    int columns;
    int rows;
    double size;

    int pointCount() const { return (columns + 1) * (rows + 1); }
    // Points are numbered row by row with columns + 1 to a row, since the far border has points
    // too. With 220 columns, point(3, 2) is 2 * 221 + 3 = 445. The loops that write points, UVs
    // and weights rely on this order.
    int point(int column, int row) const { return row * (columns + 1) + column; }
    double x(int column) const { return size * column / columns; }
    double z(int row) const { return size * row / rows; }

    static double height(double x, double z)
    {
        // Stays within 0.43 of zero. The normal below is worked out from this formula by hand, so
        // a change here needs the same change there.
        return 0.4 * std::sin(1.7 * x) * std::cos(1.3 * z) + 0.03 * std::sin(17.0 * x + 11.0 * z);
    }

    /// Small bumps without pattern, so that the arrays compress as much as a modelled surface's do.
    static double roughness(int column, int row)
    {
        // Keeps the fraction of a large product, which jumps from one point to the next; the
        // result lies from 0 up to, but not including, 0.004.
        const double hash = std::sin(column * 12.9898 + row * 78.233) * 43758.5453;
        return 0.004 * (hash - std::floor(hash));
    }

    static std::array<double, 3> normal(double x, double z)
    {
        // The slopes of height() along x and z; the normal is (-dx, 1, -dz) brought to length 1.
        // The length is at least 1 before that, so the division cannot fail. The roughness is left
        // out: normals are those of the smooth surface.
        const double dx =
            0.4 * 1.7 * std::cos(1.7 * x) * std::cos(1.3 * z) + 0.03 * 17.0 * std::cos(17.0 * x + 11.0 * z);
        const double dz =
            -0.4 * 1.3 * std::sin(1.7 * x) * std::sin(1.3 * z) + 0.03 * 11.0 * std::cos(17.0 * x + 11.0 * z);
        const double length = std::sqrt(dx * dx + 1 + dz * dz);
        return {-dx / length, 1 / length, -dz / length};
    }

    /// The four control points of a quad, counter-clockwise seen from above.
    std::array<int, 4> quad(int column, int row) const
    {
        return {point(column, row), point(column, row + 1), point(column + 1, row + 1), point(column + 1, row)};
    }
};

void addLayerElement(Element& layer, const char* type)
{
    // TypedIndex 0 refers to the layer element of this type whose own property is 0, the number
    // that addTerrainGeometry writes for each of its layer elements.
    Element& element = add(layer, "LayerElement");
    add(element, "Type", {text(type)});
    add(element, "TypedIndex", {int32(0)});
}

/// The mesh's geometry with normals and UVs by polygon vertex, colours when asked, and one material for all.
int64_t addTerrainGeometry(SceneFile& scene, const Terrain& terrain, bool colours)
{
    int64_t id = 0;
    // The reference is used to the end of this function, which holds good because no other object
    // is made in it.
    Element& geometry = scene.object("Geometry", "Terrain", "Mesh", id);
    add(geometry, "Properties70");
    add(geometry, "GeometryVersion", {int32(124)});

    std::vector<double> points;
    points.reserve(3 * static_cast<size_t>(terrain.pointCount()));
    for (int row = 0; row <= terrain.rows; ++row)
        for (int column = 0; column <= terrain.columns; ++column) {
            const double x = terrain.x(column), z = terrain.z(row);
            points.insert(points.end(), {x, Terrain::height(x, z) + Terrain::roughness(column, row), z});
        }
    std::vector<int64_t> corners, edges, uvIndex, colourIndex;
    std::vector<double> normals, colourValues;
    for (int row = 0; row < terrain.rows; ++row)
        for (int column = 0; column < terrain.columns; ++column) {
            const auto quad = terrain.quad(column, row);
            const auto first = static_cast<int64_t>(corners.size());
            for (int k = 0; k < 4; ++k) {
                const int point = quad[static_cast<size_t>(k)];
                // The complement marks the last corner of a polygon, and unlike a minus sign it
                // can also mark point 0, as -1. With 220 columns the first quad is points 0, 221,
                // 222 and 1, stored as 0, 221, 222, -2.
                corners.push_back(k == 3 ? ~int64_t{point} : point);
                // Reads x and z back from the points, so these must be complete before this loop
                // and be moved into the geometry after it. Quads that share a point get the same
                // normal there.
                const auto n =
                    Terrain::normal(points[3 * static_cast<size_t>(point)], points[3 * static_cast<size_t>(point) + 2]);
                normals.insert(normals.end(), n.begin(), n.end());
                // UVs are stored once for each point, in the points' order, so the point's number
                // serves as the index. Colours are instead stored once for each corner, and their
                // index simply counts up.
                uvIndex.push_back(point);
                if (colours) {
                    colourIndex.push_back(static_cast<int64_t>(colourIndex.size()));
                    // The normal's y is above 0 and at most 1, so the shade is above 0.5 and at
                    // most 1, and the green stays within 0.8.
                    const double shade = 0.5 + 0.5 * n[1];
                    colourValues.insert(colourValues.end(), {shade, 0.6 * shade + 0.2 * k / 3.0, 1 - shade, 1.0});
                }
            }
            // Each edge once: the quad's own first and last, and those of the far border.
            edges.push_back(first);
            edges.push_back(first + 3);
            if (column + 1 == terrain.columns)
                edges.push_back(first + 2);
            if (row + 1 == terrain.rows)
                edges.push_back(first + 1);
        }
    std::vector<double> uvs;
    uvs.reserve(2 * static_cast<size_t>(terrain.pointCount()));
    for (int row = 0; row <= terrain.rows; ++row)
        for (int column = 0; column <= terrain.columns; ++column)
            uvs.insert(uvs.end(),
                       {static_cast<double>(column) / terrain.columns, static_cast<double>(row) / terrain.rows});

    add(geometry, "Vertices", {Property::ofReals(std::move(points))});
    add(geometry, "PolygonVertexIndex", {Property::ofIntegers(std::move(corners))});
    add(geometry, "Edges", {Property::ofIntegers(std::move(edges))});
    const auto layerElement = [&](const char* name, const char* setName, const char* mapping,
                                  const char* reference) -> Element& {
        Element& element = add(geometry, name, {int32(0)});
        add(element, "Version", {int32(101)});
        add(element, "Name", {text(setName)});
        add(element, "MappingInformationType", {text(mapping)});
        add(element, "ReferenceInformationType", {text(reference)});
        return element;
    };
    add(layerElement("LayerElementNormal", "", "ByPolygonVertex", "Direct"), "Normals",
        {Property::ofReals(std::move(normals))});
    if (colours) {
        Element& element = layerElement("LayerElementColor", "Col", "ByPolygonVertex", "IndexToDirect");
        add(element, "Colors", {Property::ofReals(std::move(colourValues))});
        add(element, "ColorIndex", {Property::ofIntegers(std::move(colourIndex))});
    }
    // The reference is good until the next layer element is added to the geometry, so both arrays
    // go in first.
    Element& uvElement = layerElement("LayerElementUV", "UVMap", "ByPolygonVertex", "IndexToDirect");
    add(uvElement, "UV", {Property::ofReals(std::move(uvs))});
    add(uvElement, "UVIndex", {Property::ofIntegers(std::move(uvIndex))});
    // One entry for the whole mesh: index 0 is the first material connected to the model, the one
    // that addTerrainModel attaches.
    add(layerElement("LayerElementMaterial", "", "AllSame", "IndexToDirect"), "Materials", {Property::ofIntegers({0})});

    Element& layer = add(geometry, "Layer", {int32(0)});
    add(layer, "Version", {int32(100)});
    addLayerElement(layer, "LayerElementNormal");
    // Must follow the same condition as the colour element above, or the layer would list an
    // element that the geometry does not have.
    if (colours)
        addLayerElement(layer, "LayerElementColor");
    addLayerElement(layer, "LayerElementUV");
    addLayerElement(layer, "LayerElementMaterial");
    return id;
}

Element& addModel(SceneFile& scene, const std::string& name, const std::string& subclass, int64_t& id,
                  const std::array<double, 3>& position = {0, 0, 0})
{
    Element& model = scene.object("Model", name, subclass, id);
    // The returned reference, like that of SceneFile::object, is lost with the next object;
    // callers that need the model later keep its id.
    add(model, "Version", {int32(232)});
    Element& properties = add(model, "Properties70");
    addValue(properties, "InheritType", "enum", "", "", {int32(1)});
    addValue(properties, "DefaultAttributeIndex", "int", "Integer", "", {int32(0)});
    addVector(properties, "Lcl Translation", position[0], position[1], position[2]);
    addVector(properties, "Lcl Rotation", 0, 0, 0);
    addVector(properties, "Lcl Scaling", 1, 1, 1);
    add(model, "MultiLayer", {int32(0)});
    add(model, "MultiTake", {int32(0)});
    add(model, "Shading", {Property::ofInteger(Kind::Bool, 1)});
    add(model, "Culling", {text("CullingOff")});
    return model;
}

int64_t addTerrainModel(SceneFile& scene, int64_t geometry)
{
    int64_t model = 0, material = 0;
    addModel(scene, "Terrain", "Mesh", model);
    Element& shading = scene.object("Material", "Ground", "", material);
    add(shading, "Version", {int32(102)});
    add(shading, "ShadingModel", {text("Phong")});
    add(shading, "MultiLayer", {int32(0)});
    Element& properties = add(shading, "Properties70");
    addValue(properties, "DiffuseColor", "Color", "", "A", {real(0.8), real(0.7), real(0.5)});
    addValue(properties, "DiffuseFactor", "Number", "", "A", {real(0.8)});
    addValue(properties, "SpecularColor", "Color", "", "A", {real(1), real(1), real(1)});
    addValue(properties, "SpecularFactor", "Number", "", "A", {real(0.25)});
    addValue(properties, "Shininess", "Number", "", "A", {real(20)});
    addValue(properties, "Opacity", "double", "Number", "", {real(1)});
    // Connects the model to the root, then the geometry and the material to the model. The model's
    // id is returned because the bind pose needs it.
    scene.connect(model, 0);
    scene.connect(geometry, model);
    scene.connect(material, model);
    return model;
}

/// A rig of `chains` chains of `links` bones each, running along X across the terrain, one chain per band of Z.
struct Rig {
    int chains;
    int links;
    // Held by reference, so the terrain must outlive the rig.
    const Terrain& terrain;

    double linkLength() const { return terrain.size / links; }
    // The middle of the chain's band: with 8 chains over 30 units, the first lies at 1.875 and the
    // last at 28.125.
    double chainZ(int chain) const { return terrain.size * (chain + 0.5) / chains; }
    std::array<double, 3> head(int chain, int link) const { return {link * linkLength(), 0, chainZ(chain)}; }

    /// The bones that move a control point, with their weights: the link under it, blended into the next one.
    std::vector<std::pair<int, double>> influences(double x, double z) const
    {
        // The clamps are for the far borders: at z = size the product equals the number of chains,
        // one past the last, and at x = size the same happens to the link.
        const int chain = std::clamp(static_cast<int>(z / terrain.size * chains), 0, chains - 1);
        const double along = x / linkLength();
        const int link = std::clamp(static_cast<int>(along), 0, links - 1);
        const double blend = std::clamp(along - link, 0.0, 1.0);
        // Bones count along a chain first, then chain by chain. With 8 chains of 16 links over 30
        // units, x = 8.25 is 4.4 links along and z = 10 falls into chain 2, so bone 36 gets 0.6
        // and bone 37 gets 0.4.
        const int bone = chain * links + link;
        // The last link takes the whole weight: the next number would be the first bone of another
        // chain, or past the end for the last chain.
        if (link + 1 == links)
            return {{bone, 1.0}};
        return {{bone, 1 - blend}, {bone + 1, blend}};
    }
};

void addCurve(SceneFile& scene, int64_t curveNode, const char* channel, int frames, double rest,
              const std::function<double(int)>& valueAt)
{
    int64_t id = 0;
    Element& curve = scene.object("AnimationCurve", "", "", id);
    add(curve, "Default", {real(rest)});
    add(curve, "KeyVer", {int32(4009)});
    std::vector<int64_t> times(static_cast<size_t>(frames));
    std::vector<double> values(static_cast<size_t>(frames));
    for (int frame = 0; frame < frames; ++frame) {
        times[static_cast<size_t>(frame)] = frame * TICKS_PER_FRAME;
        // Rounded to float first, as the array is written with that precision. Times beside it are
        // named as 64-bit.
        values[static_cast<size_t>(frame)] = static_cast<float>(valueAt(frame));
    }
    add(curve, "KeyTime", {Property::ofIntegers(std::move(times), Kind::Int64Array)});
    add(curve, "KeyValueFloat", {Property::ofReals(std::move(values), Kind::FloatArray)});
    add(curve, "KeyAttrFlags", {Property::ofIntegers({KEY_FLAGS_LINEAR})});
    add(curve, "KeyAttrDataFloat", {Property::ofReals({0, 0, 0, 0}, Kind::FloatArray)});
    // One set of flags and data stands for a run of keys, and this count says how long the run is:
    // all of the frames, so it has to equal the number of times and values.
    add(curve, "KeyAttrRefCount", {Property::ofIntegers({frames})});
    scene.connect(id, curveNode, std::string("d|") + channel);
}

/// Curves for X, Y and Z of one transform property of a bone, each keyed at every frame.
void animate(SceneFile& scene, int64_t layer, int64_t bone, const char* property, const char* shortName, int frames,
             const std::array<double, 3>& rest, double amplitude, double phase)
{
    int64_t id = 0;
    Element& curveNode = scene.object("AnimationCurveNode", shortName, "", id);
    Element& channels = add(curveNode, "Properties70");
    static const char* const axes[3] = {"X", "Y", "Z"};
    // These channel names are what addCurve connects its curves to. The rows are written in a loop
    // of their own because addCurve makes new objects, after which this table's reference is no
    // longer good.
    for (int axis = 0; axis < 3; ++axis)
        addValue(channels, std::string("d|") + axes[axis], "Number", "", "A", {real(rest[static_cast<size_t>(axis)])});
    // A curve node hangs on two things: the layer it belongs to, and the bone's property that it
    // drives.
    scene.connect(id, layer);
    scene.connect(id, bone, property);
    for (int axis = 0; axis < 3; ++axis) {
        const double base = rest[static_cast<size_t>(axis)];
        addCurve(scene, id, axes[axis], frames, base, [&](int frame) {
            // Stays within the amplitude of the rest value, while the slow cosine makes the swing
            // rise and fall. The axes are 0.7 radians apart. Frame 0 is the rest value just where
            // the phase and axis term is a multiple of pi, as for bone 0's X translation.
            return base + amplitude * std::sin(phase + 0.7 * axis + 0.13 * frame) * std::cos(0.031 * frame);
        });
    }
}

} // namespace

std::string staticScene()
{
    // In the binary format, records have 64-bit offsets from version 7500 on and 32-bit ones
    // before. This scene takes the wide form and the skinned ones, at 7400, the narrow one, so the
    // two layouts both get read.
    SceneFile scene(7500);
    // Makes 39,600 quads, or 79,200 triangles, with colours.
    const Terrain terrain{220, 180, 20.0};
    addTerrainModel(scene, addTerrainGeometry(scene, terrain, true));
    return scene.bytes();
}

namespace {

std::string skinnedSceneOver(const Terrain& terrain)
{
    constexpr int FRAMES = 300;
    SceneFile scene(7400);
    // 128 bones. Each gets three curve nodes of three curves, so 1,152 curves of 300 keys are
    // written whatever the size of the terrain.
    const Rig rig{8, 16, terrain};
    addValue(scene.settings(), "TimeSpanStart", "KTime", "Time", "", {int64(0)});
    // The time of the last key, not of the frame after it: 300 keys span 299 frames. The stack and
    // the take below use the same stop.
    addValue(scene.settings(), "TimeSpanStop", "KTime", "Time", "", {int64((FRAMES - 1) * TICKS_PER_FRAME)});

    const int64_t geometry = addTerrainGeometry(scene, terrain, false);
    const int64_t mesh = addTerrainModel(scene, geometry);
    int64_t armature = 0, armatureAttribute = 0;
    addModel(scene, "Armature", "Null", armature);
    add(scene.object("NodeAttribute", "Armature", "Null", armatureAttribute), "TypeFlags", {text("Null")});
    scene.connect(armature, 0);
    scene.connect(armatureAttribute, armature);

    int64_t skin = 0;
    Element& skinElement = scene.object("Deformer", "Armature", "Skin", skin);
    add(skinElement, "Version", {int32(101)});
    // FBX spells the property this way; a corrected name would not be recognised.
    add(skinElement, "Link_DeformAcuracy", {real(50)});
    // The skin goes on the geometry, not on the mesh's model; the clusters then go on the skin.
    scene.connect(skin, geometry);

    std::vector<std::pair<int64_t, Matrix>> bindPose{{mesh, translation(0, 0, 0)}};

    int64_t stack = 0, layer = 0;
    // The reference outlives scene.take(), which adds to another tree, but not the making of the
    // layer object, so its rows are written before that.
    Element& take = add(scene.object("AnimationStack", "Take", "", stack), "Properties70");
    addValue(take, "LocalStop", "KTime", "Time", "", {int64((FRAMES - 1) * TICKS_PER_FRAME)});
    addValue(take, "ReferenceStop", "KTime", "Time", "", {int64((FRAMES - 1) * TICKS_PER_FRAME)});
    scene.take("Take", (FRAMES - 1) * TICKS_PER_FRAME);
    addValue(add(scene.object("AnimationLayer", "Layer", "", layer), "Properties70"), "Weight", "Number", "", "A",
             {real(100)});
    scene.connect(layer, stack);

    // Turns the weights round: influences() gives the bones of a point, while a cluster lists the
    // points of a bone. The two lists of a bone grow together, so entry i of one belongs to entry
    // i of the other. A zero weight, as at a point exactly on a joint, is kept.
    std::vector<std::vector<int64_t>> indices(static_cast<size_t>(rig.chains * rig.links));
    std::vector<std::vector<double>> weights(indices.size());
    for (int row = 0; row <= terrain.rows; ++row)
        for (int column = 0; column <= terrain.columns; ++column)
            for (const auto& [bone, weight] : rig.influences(terrain.x(column), terrain.z(row))) {
                indices[static_cast<size_t>(bone)].push_back(terrain.point(column, row));
                weights[static_cast<size_t>(bone)].push_back(weight);
            }

    for (int chain = 0; chain < rig.chains; ++chain) {
        int64_t parent = armature;
        for (int link = 0; link < rig.links; ++link) {
            const std::string name = "Bone." + std::to_string(chain) + "." + std::to_string(link);
            const std::array<double, 3> global = rig.head(chain, link);
            // A model's position is relative to its parent. The armature sits at the origin, so a
            // chain's first bone uses its global head, and later ones are one link along X: in
            // chain 0 of 30 units, link 3 adds up to x = 5.625, as head() gives.
            const std::array<double, 3> local = link == 0 ? global : std::array<double, 3>{rig.linkLength(), 0, 0};
            int64_t bone = 0, attribute = 0, cluster = 0;
            addModel(scene, name, "LimbNode", bone, local);
            Element& limb = scene.object("NodeAttribute", name, "LimbNode", attribute);
            addValue(add(limb, "Properties70"), "Size", "double", "Number", "", {real(rig.linkLength())});
            add(limb, "TypeFlags", {text("Skeleton")});
            scene.connect(bone, parent);
            scene.connect(attribute, bone);

            Element& deformer = scene.object("Deformer", name, "Cluster", cluster);
            add(deformer, "Version", {int32(100)});
            add(deformer, "UserData", {text(""), text("")});
            // The same numbering as in Rig::influences. Each bone comes up once, so its lists can
            // be moved out.
            const auto b = static_cast<size_t>(chain * rig.links + link);
            add(deformer, "Indexes", {Property::ofIntegers(std::move(indices[b]))});
            add(deformer, "Weights", {Property::ofReals(std::move(weights[b]))});
            // Bones are not turned or scaled at rest, so negating the offset is enough for the
            // inverse. The mesh stands at the origin, which makes this inverse its placement as
            // seen from the bone.
            const Matrix inverse = translation(-global[0], -global[1], -global[2]);
            const Matrix linked = translation(global[0], global[1], global[2]);
            add(deformer, "Transform", {Property::ofReals({inverse.begin(), inverse.end()})});
            add(deformer, "TransformLink", {Property::ofReals({linked.begin(), linked.end()})});
            add(deformer, "TransformAssociateModel", {Property::ofReals({linked.begin(), linked.end()})});
            scene.connect(cluster, skin);
            // The bone is attached to the cluster, which is how a reader learns which model moves
            // these points.
            scene.connect(bone, cluster);
            bindPose.emplace_back(bone, linked);

            // Neighbouring bones are 0.37 radians apart, so that they do not move in step. Scaling
            // swings by 0.02 around 1 and stays well away from 0.
            const double phase = 0.37 * static_cast<double>(b);
            animate(scene, layer, bone, "Lcl Translation", "T", FRAMES, local, 0.05, phase);
            animate(scene, layer, bone, "Lcl Rotation", "R", FRAMES, {0, 0, 0}, 12.0, phase + 1);
            animate(scene, layer, bone, "Lcl Scaling", "S", FRAMES, {1, 1, 1}, 0.02, phase + 2);
            parent = bone;
        }
    }

    int64_t pose = 0;
    // Comes last, when the list holds the mesh and the 128 bones; the count written has to match
    // the 129 nodes that follow.
    Element& poseElement = scene.object("Pose", "Armature", "BindPose", pose);
    add(poseElement, "Type", {text("BindPose")});
    add(poseElement, "Version", {int32(100)});
    add(poseElement, "NbPoseNodes", {int32(static_cast<int64_t>(bindPose.size()))});
    for (const auto& [node, matrix] : bindPose) {
        Element& entry = add(poseElement, "PoseNode");
        add(entry, "Node", {int64(node)});
        add(entry, "Matrix", {Property::ofReals({matrix.begin(), matrix.end()})});
    }
    return scene.bytes();
}

} // namespace

std::string skinnedScene()
{
    // Makes 144,000 quads over 144,761 points. The temporary terrain lasts until the call returns,
    // which covers the rig's reference to it.
    return skinnedSceneOver({400, 360, 30.0});
}

std::string hugeSkinnedScene()
{
    // The same extent with a finer grid: 1,284,000 quads, about nine times as many, under the same
    // rig and animation. The growth is therefore in the mesh and the weights.
    return skinnedSceneOver({1200, 1070, 30.0});
}

} // namespace bench::fbx
