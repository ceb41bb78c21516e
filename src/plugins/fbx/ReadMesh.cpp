/*
 * Turns the mesh, NURBS surface or patch attached to an FBX node into an osg::Geode that holds one
 * osg::Geometry per material index. readFbxMesh checks the node's attribute, and buildMeshNode
 * then either reuses a cached geode or has a MeshReader make a new one. The reader works in two
 * passes: it cuts polygons into lists of polygon vertices per material, then fills the vertex
 * arrays from those lists, emptying the mesh's own data as it goes. While cutting, it also records
 * which vertices came from which control point, and the skin and morph code needs that map
 * afterwards. The steps therefore have a fixed order: cut, fill, tessellate, index, and only then
 * bind deformers.
 */
#include "plugins/fbx/MeshBuilding.h"

#include "scene/shaders/TextureUserValues.h"

#include <osg/Image>
#include <osg/MatrixTransform>
#include <osg/Notify>
#include <osg/TexEnvCombine>
#include <osg/TexGen>
#include <osg/TexMat>
#include <osg/ValueObject>
#include <osgAnimation/MorphGeometry>
#include <osgUtil/Tessellator>

#include <algorithm>
#include <set>

namespace pluginfbx {
namespace {

using fbxfile::LayerElement;
using fbxfile::Mapping;
using fbxfile::Reference;

// Single and Double are the float and double array classes for one kind of data. The binding is
// set here, so later code can attach the array with BIND_UNDEFINED and still have one value per
// vertex.
template <typename Single, typename Double>
osg::ref_ptr<osg::Array> newArray(bool doublePrecision)
{
    osg::ref_ptr<osg::Array> array;
    if (doublePrecision)
        array = new Double;
    else
        array = new Single;
    array->setBinding(osg::Array::BIND_PER_VERTEX);
    return array;
}

/// Appends `count` values to an array of vectors, each converted from the doubles that `value(i)` points at.
template <typename ArrayType, typename Value>
void appendValues(ArrayType& array, size_t count, const Value& value)
{
    using Vector = typename ArrayType::ElementDataType;
    using Scalar = typename Vector::value_type;
    // Values go after whatever the array already holds, so filling the same array twice would
    // double its length.
    array.reserve(array.size() + count);
    for (size_t i = 0; i < count; ++i) {
        // The pointer must lead to at least as many doubles as the vector has components: 2 for
        // UVs, 3 for normals and positions, 4 for colours.
        const double* v = value(i);
        Vector converted;
        for (int k = 0; k < Vector::num_components; ++k)
            converted[k] = static_cast<Scalar>(v[k]);
        array.push_back(converted);
    }
}

/// The same for an array of either precision.
template <typename Single, typename Double, typename Value>
void appendValues(osg::Array& array, size_t count, const Value& value)
{
    // The array's runtime type selects the precision. The fallback cast is unchecked, so the array
    // must have been made by newArray with the same Single and Double pair.
    if (auto* doubles = dynamic_cast<Double*>(&array))
        appendValues(*doubles, count, value);
    else
        appendValues(static_cast<Single&>(array), count, value);
}

bool isLayerElementUsable(const LayerElement* element)
{
    // Normals and colours that fail this test are treated as absent, and the geometries then get
    // no such array at all. UV sets do not pass through here; valueAt deals with their odd
    // mappings.
    return element &&
           (element->mapping == Mapping::ByControlPoint || element->mapping == Mapping::ByPolygonVertex ||
            element->mapping == Mapping::ByPolygon) &&
           (element->reference == Reference::Direct || element->reference == Reference::IndexToDirect);
}

const LayerElement* firstElement(const std::vector<LayerElement>& elements)
{
    // Only the first layer counts. The pointer leads into the vector, so it holds only while the
    // vector's elements stay in place.
    return elements.empty() ? nullptr : &elements.front();
}

/// The index read in place of a mapping that is not read, with its warning.
[[gnu::noinline, gnu::cold]] int64_t unsupportedMappingIndex(const LayerElement& element)
{
    // Logged once for each value looked up, so a large mesh with such an element repeats the
    // message for every vertex.
    OSG_WARN << "getVertexIndex: unsupported FBX mapping mode" << std::endl;
    return element.reference == Reference::Direct || element.index.empty() ? 0 : element.index[0];
}

/// The value at an index that the element gave for a corner; null when the element does not say.
inline const double* valueAt(const LayerElement& element, int64_t index)
{
    // A negative index means that the element's mapping gave no position for this corner.
    if (index < 0)
        index = unsupportedMappingIndex(element);
    // The cast also covers an index that is still negative: it becomes a huge unsigned number,
    // fails the range check and yields null, so the caller's fallback is used.
    if (static_cast<size_t>(index) >= element.valueCount())
        return nullptr;
    return element.direct.data() + static_cast<size_t>(index) * static_cast<size_t>(element.components);
}

int getPolygonMaterialIndex(const LayerElement* element, size_t polygon)
{
    // Any mapping other than ByPolygon puts the whole mesh into material 0, as does a missing
    // element. A polygon past the end of the index list also gets 0.
    if (!element || element->mapping != Mapping::ByPolygon)
        return 0;
    if (element->reference == Reference::Index)
        return 0;
    return polygon < element->index.size() ? static_cast<int>(element->index[polygon]) : 0;
}

/// The UV set of the name; "" and "default" name the first set when none is named so.
const LayerElement* findUVElementByName(const std::string& name, const fbxfile::Mesh& mesh)
{
    // An exact name match returns at once, so the first of two sets with equal names wins. The
    // first mapped set is remembered only for the fallback at the end.
    const LayerElement* first = nullptr;
    for (const LayerElement& uvs : mesh.uvs) {
        if (uvs.mapping == Mapping::None)
            continue;
        if (uvs.name == name)
            return &uvs;
        first = first ? first : &uvs;
    }
    return name.empty() || name == "default" ? first : nullptr;
}

osg::Matrixd geometricTransform(const FbxNode& node)
{
    // OSG multiplies row vectors from the left, so the leftmost matrix acts first: points are
    // scaled, then rotated, then moved.
    return osg::Matrixd::scale(vectorProperty(node, "GeometricScaling", {1, 1, 1})) *
           osg::Matrixd::rotate(rotationToQuat(vectorProperty(node, "GeometricRotation"), 0)) *
           osg::Matrixd::translate(vectorProperty(node, "GeometricTranslation"));
}

// Decides whether a quad is cut from corner 0 to 2 or from 1 to 3. In OSG, ^ is the cross product
// and * the dot product of two vectors. n is the normal of triangle 0,1,2, and the other possible
// triangles are compared with it. The answer is false only when all three face against n.
bool quadUsesDiagonal02(const fbxfile::Mesh& mesh, size_t first)
{
    osg::Vec3d p[4];
    for (int i = 0; i < 4; ++i) {
        const double* c = mesh.controlPoints.data() + 3 * static_cast<size_t>(mesh.corners[first + i]);
        p[i] = {c[0], c[1], c[2]};
    }
    // With corners (4,0), (1,1), (0,4), (0,0) in a plane, corner 1 points inwards and n has z =
    // -8. The triangles 0,2,3 and 0,1,3 and 1,2,3 have z = 16, 4 and 4, so all products are
    // negative and the 1-3 cut is chosen. A quad whose first three corners lie on a line has n = 0
    // and takes the 0-2 cut.
    const osg::Vec3d n = (p[1] - p[0]) ^ (p[2] - p[1]);
    return ((p[2] - p[0]) ^ (p[3] - p[2])) * n >= 0 || ((p[1] - p[0]) ^ (p[3] - p[1])) * n >= 0 ||
           ((p[2] - p[1]) ^ (p[3] - p[2])) * n >= 0;
}

void applyTextureEnvironment(osg::StateSet& stateSet, bool lightmapTextures, unsigned unit,
                             const FbxMaterialRecord& record, bool& seeThrough)
{
    // The type is matched by substring, and the first match wins. A type that matches none gets no
    // combiner, so the texture keeps the default environment of its unit.
    const std::string& type = record.textureRecords[unit].type;
    // All four channels hold the factor, so an operand that reads alpha gets the same number as
    // one that reads colour.
    const auto constant = [](double factor) {
        const auto f = static_cast<float>(factor);
        return osg::Vec4(f, f, f, f);
    };
    // The image test may have to look at every pixel, so it is skipped once the material is known
    // to be see-through. A texture without an image leaves the flag as it is.
    const auto transparencyTest = [&] {
        const osg::Image* image = record.textures[unit]->getImage();
        if (!seeThrough && image)
            seeThrough = image->isImageTranslucent();
    };
    osg::ref_ptr combine = new osg::TexEnvCombine;
    if (type.find("Diffuse") != std::string::npos) {
        combine->setConstantColor(constant(record.diffuseFactor));
        // INTERPOLATE gives source0 * source2 + source1 * (1 - source2). A factor of 0.25 thus
        // yields a quarter of the texture and three quarters of what earlier units made. Without
        // lightmapTextures the combiner keeps its default, which multiplies texture and previous
        // colour.
        if (lightmapTextures) {
            combine->setCombine_RGB(osg::TexEnvCombine::INTERPOLATE);
            combine->setSource0_RGB(osg::TexEnvCombine::TEXTURE);
            combine->setSource1_RGB(osg::TexEnvCombine::PREVIOUS);
            combine->setSource2_RGB(osg::TexEnvCombine::CONSTANT);
        }
        transparencyTest();
    } else if (type.find("Opacity") != std::string::npos) {
        // An opacity map changes alpha only: colour passes through from the previous unit, and the
        // texture's alpha replaces the alpha so far.
        combine->setCombine_RGB(osg::TexEnvCombine::REPLACE);
        combine->setSource0_RGB(osg::TexEnvCombine::PREVIOUS);
        combine->setCombine_Alpha(osg::TexEnvCombine::REPLACE);
        combine->setSource0_Alpha(osg::TexEnvCombine::TEXTURE);
        transparencyTest();
    } else if (type.find("Reflection") != std::string::npos) {
        combine->setConstantColor(constant(record.reflectionFactor));
        combine->setCombine_RGB(osg::TexEnvCombine::INTERPOLATE);
        combine->setSource0_RGB(osg::TexEnvCombine::TEXTURE);
        combine->setSource1_RGB(osg::TexEnvCombine::PREVIOUS);
        combine->setSource2_RGB(osg::TexEnvCombine::CONSTANT);
        // Alpha is taken from the previous unit, so the reflection image cannot make the surface
        // more or less transparent.
        combine->setCombine_Alpha(osg::TexEnvCombine::REPLACE);
        combine->setSource0_Alpha(osg::TexEnvCombine::PREVIOUS);
        osg::ref_ptr texGen = new osg::TexGen;
        // Texture coordinates are generated from the view and the normals, so this unit does not
        // look its texels up by the mesh's UVs.
        texGen->setMode(osg::TexGen::SPHERE_MAP);
        stateSet.setTextureAttributeAndModes(unit, texGen.get(), osg::StateAttribute::ON);
    } else if (type.find("Emissive") != std::string::npos) {
        combine->setConstantColor(constant(record.emissiveFactor));
        combine->setCombine_RGB(osg::TexEnvCombine::ADD);
        combine->setSource0_RGB(osg::TexEnvCombine::TEXTURE);
        combine->setSource1_RGB(osg::TexEnvCombine::PREVIOUS);
    } else {
        return;
    }
    stateSet.setTextureAttributeAndModes(unit, combine.get(), osg::StateAttribute::ON);
}

void writeTextureUserValues(osg::StateSet& stateSet, unsigned unit, const FbxTextureRecord& texture)
{
    stateSet.setUserValue(NQosg::textureUserValueKey(unit, "type"), texture.type);
    // The key is left out when there is no extended type, so code reading the values must expect
    // it to be missing.
    if (!texture.type_ext.empty())
        stateSet.setUserValue(NQosg::textureUserValueKey(unit, "type_ext"), texture.type_ext);
    stateSet.setUserValue(NQosg::textureUserValueKey(unit, "layer"), texture.layer);
    stateSet.setUserValue(NQosg::textureUserValueKey(unit, "alpha"), texture.alpha);
    stateSet.setUserValue(NQosg::textureUserValueKey(unit, "blend_mode"), texture.blend_mode);
}

/// Reads one mesh into one geode, a geometry per material. The mesh's arrays are freed as soon as they are used.
class MeshReader {
public:
    // Takes the mesh over by value, since read() empties it; reader and records are held by
    // reference and must outlive this object. The control point count is stored now because
    // controlPointCount() is called after the control points are gone. The element pointers lead
    // into mesh_, so a copy of this object would point into the original's mesh.
    MeshReader(FbxSceneReader& reader, fbxfile::Mesh mesh, std::vector<FbxMaterialRecord>& records, DeformerMode mode)
        : reader_(reader),
          mesh_(std::move(mesh)),
          controlPointCount_(mesh_.controlPointCount()),
          records_(records),
          mode_(mode),
          normals_(firstElement(mesh_.normals)),
          colors_(firstElement(mesh_.colors)),
          materials_(firstElement(mesh_.materials)),
          controlPointVertices_(mode == DEFORMER_NONE ? 0 : controlPointCount_)
    {
        // A null pointer here means "no array of this kind" to materialGeometry, and fillArrays
        // relies on that when it dereferences normals_ and colors_.
        if (!isLayerElementUsable(normals_))
            normals_ = nullptr;
        if (!isLayerElementUsable(colors_))
            colors_ = nullptr;
        const int hint = reader.options ? reader.options->getPrecisionHint() : 0;
        // Morphing reads single precision only.
        const bool morph = mode == DEFORMER_MORPH;
        doubleVertices_ = !morph && (hint & osgDB::Options::DOUBLE_PRECISION_VERTEX);
        doubleNormals_ = !morph && (hint & osgDB::Options::DOUBLE_PRECISION_NORMAL);
        doubleColors_ = hint & osgDB::Options::DOUBLE_PRECISION_COLOR;
        doubleTexCoords_ = hint & osgDB::Options::DOUBLE_PRECISION_TEX_COORD;
    }

    // Can run only once per object, because it uses up the mesh. Triangles are gathered first and
    // larger polygons set aside, so that each geometry starts with a single run of triangles
    // followed by its polygons.
    void read(osg::Geode& geode)
    {
        // The target pointer stays valid while more materials appear, because std::map does not
        // move its entries on insertion.
        struct Tessellation {
            Target* target;
            int polygon;
            int first;
        };
        countVertices();
        std::vector<Tessellation> tessellations;
        for (size_t polygon = 0; polygon < mesh_.polygonCount(); ++polygon) {
            // Called even for polygons with fewer than three corners. These add no vertices, but
            // their material still gets a geometry.
            Target& target = materialGeometry(geode, getPolygonMaterialIndex(materials_, polygon));
            const int v = mesh_.polygonStarts[polygon];
            const int size = mesh_.polygonSize(polygon);
            if (size == 3) {
                addTriangle(target, v, v + 1, v + 2);
            } else if (size == 4) {
                if (quadUsesDiagonal02(mesh_, static_cast<size_t>(v))) {
                    addTriangle(target, v, v + 1, v + 2);
                    addTriangle(target, v, v + 2, v + 3);
                } else {
                    addTriangle(target, v, v + 1, v + 3);
                    addTriangle(target, v + 1, v + 2, v + 3);
                }
            } else if (!reader_.tessellatePolygons) {
                // A fan around the first corner: a pentagon becomes 0,1,2 then 0,2,3 then 0,3,4.
                // Sizes below 3 make nothing.
                for (int j = 2; j < size; ++j)
                    addTriangle(target, v, v + j - 1, v + j);
            } else if (size > 4) {
                tessellations.push_back({&target, static_cast<int>(polygon), v});
            }
        }
        // This must come before any set-aside polygon adds its corners, since the size of the
        // corner list is taken as the number of triangle vertices.
        for (auto& [material, target] : targets_)
            target.geometry->addPrimitiveSet(
                new osg::DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(target.corners.size())));
        for (const Tessellation& entry : tessellations) {
            Target& target = *entry.target;
            // The polygon starts where the list ends now. After two triangles, a first pentagon
            // starts at vertex 6 and a second one at 11.
            const auto first = static_cast<GLint>(target.corners.size());
            const int size = mesh_.polygonSize(static_cast<size_t>(entry.polygon));
            for (int k = 0; k < size; ++k)
                addCorner(target, entry.first + k);
            target.geometry->addPrimitiveSet(new osg::DrawArrays(GL_POLYGON, first, size));
        }
        // The tessellator reads vertex positions, so the arrays must be filled before it runs.
        fillArrays();
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i) {
            osg::Geometry& geometry = *geode.getDrawable(i)->asGeometry();
            if (!tessellations.empty()) {
                osg::ref_ptr tessellator = new osgUtil::Tessellator;
                tessellator->retessellatePolygons(geometry);
            }
            // A lone geometry takes the geode's name; several get a number from 1, such as "Body
            // 1" and "Body 2".
            geometry.setName(geode.getNumDrawables() < 2 ? geode.getName()
                                                         : geode.getName() + " " + std::to_string(i + 1));
        }
        // Hands the map a function for each geometry that turns a vertex number into its control
        // point: vertex to polygon vertex through corners, then to control point through
        // mesh_.corners. Both lists are read through raw pointers, so they must not be released or
        // changed before this call ends.
        controlPointVertices_.index([&](const osg::Geometry* geometry) {
            return [corners = targetOf_.at(geometry)->corners.data(), controlPoints = mesh_.corners.data()](int vertex) {
                return controlPoints[corners[vertex]];
            };
        });
        // Swapping with an empty vector gives the memory back at once, whereas clear() would keep
        // the capacity.
        for (auto& [material, target] : targets_)
            std::vector<int>().swap(target.corners);
        std::vector<int32_t>().swap(mesh_.corners);
        std::vector<int32_t>().swap(mesh_.polygonStarts);
    }

    // Complete only after read() has returned.
    const ControlPointVertexMap& controlPointVertexMap() const { return controlPointVertices_; }
    size_t controlPointCount() const { return controlPointCount_; }

private:
    /// A material's geometry, and the polygon vertex of each of its vertices in order. The arrays are filled from
    /// these once all polygons are cut.
    struct Target {
        osg::ref_ptr<osg::Geometry> geometry;
        std::vector<int> corners;
        /// The UV set of each texture-coordinate array, or null where the mesh has none of its name.
        std::vector<const LayerElement*> uvElements;
    };

    /// The vertices that each material's geometry will hold, so that its corner list is allocated once.
    void countVertices()
    {
        // The sizes must follow the same cases as read(). A hexagon counts 3 * (6 - 2) = 12
        // vertices when cut as a fan, but 6 when it is left to the tessellator. A wrong count
        // would cost a reallocation, not correctness.
        for (size_t polygon = 0; polygon < mesh_.polygonCount(); ++polygon) {
            const int size = mesh_.polygonSize(polygon);
            size_t vertices = 0;
            if (size == 3 || size == 4 || (size > 4 && !reader_.tessellatePolygons))
                vertices = 3 * static_cast<size_t>(size - 2); // Triangles of their own.
            else if (size > 4)
                vertices = static_cast<size_t>(size); // A polygon for the tessellator.
            vertexCounts_[getPolygonMaterialIndex(materials_, polygon)] += vertices;
        }
    }

    // The cast turns a negative index into a very large one, so it counts as having no record.
    bool hasRecord(int material) const { return static_cast<unsigned>(material) < records_.size(); }

    // Makes a material's geometry when its first polygon turns up, so drawables are ordered by
    // first use and not by material index. The returned reference stays valid as further materials
    // are added.
    Target& materialGeometry(osg::Geode& geode, int material)
    {
        if (const auto found = targets_.find(material); found != targets_.end())
            return found->second;
        osg::ref_ptr<osg::Geometry> geometry;
        if (mode_ == DEFORMER_MORPH)
            geometry = new osgAnimation::MorphGeometry;
        else
            geometry = new osg::Geometry;
        geometry->setVertexArray(newArray<osg::Vec3Array, osg::Vec3dArray>(doubleVertices_));
        if (normals_)
            geometry->setNormalArray(newArray<osg::Vec3Array, osg::Vec3dArray>(doubleNormals_));
        if (colors_)
            geometry->setColorArray(newArray<osg::Vec4Array, osg::Vec4dArray>(doubleColors_));
        // This has to precede uvElementsFor, which takes the number of units from the
        // texture-coordinate arrays made here. Without a record the geometry has no state set and
        // no such arrays.
        if (hasRecord(material))
            applyMaterial(*geometry, records_[static_cast<size_t>(material)]);
        Target& target = targets_[material];
        target.geometry = geometry;
        targetOf_[geometry.get()] = &target;
        target.corners.reserve(vertexCounts_[material]);
        target.uvElements = uvElementsFor(*geometry, material);
        geode.addDrawable(geometry.get());
        return target;
    }

    // Builds the state set from the record and attaches empty texture-coordinate arrays, which
    // fillTexCoords fills later. seeThrough collects evidence from the diffuse alpha and from the
    // images; either, or the record's own flag, moves the geometry to the transparent bin.
    void applyMaterial(osg::Geometry& geometry, FbxMaterialRecord& record)
    {
        osg::StateSet& stateSet = *geometry.getOrCreateStateSet();
        bool seeThrough = false;
        if (record.material) {
            stateSet.setAttributeAndModes(record.material.get(), osg::StateAttribute::ON);
            seeThrough = record.material->getDiffuse(osg::Material::FRONT).a() < 1.0f;
        }
        for (const osg::ref_ptr<osg::Uniform>& uniform : record.uniforms)
            stateSet.addUniform(uniform.get(), osg::StateAttribute::ON);
        for (unsigned unit = 0; unit < record.textures.size(); ++unit) {
            const FbxTextureRecord& texture = record.textureRecords[unit];
            stateSet.setTextureAttributeAndModes(unit, record.textures[unit].get(), osg::StateAttribute::ON);
            const osg::Matrixd rotate = osg::Matrixd::rotate(texture.rotation.x(), osg::X_AXIS, texture.rotation.y(),
                                                             osg::Y_AXIS, texture.rotation.z(), osg::Z_AXIS);
            // Coordinates are scaled, then rotated about X, Y and Z in turn, then moved.
            osg::ref_ptr texMat = new osg::TexMat(osg::Matrixd::scale(texture.scale) * rotate *
                                                  osg::Matrixd::translate(texture.translation));
            stateSet.setTextureAttributeAndModes(unit, texMat.get(), osg::StateAttribute::ON);
            const std::string& uvSet = record.uvSets[static_cast<int>(unit)];
            // Units that name the same UV set share one array, so its values are stored once.
            // fillTexCoords recognises the sharing by comparing pointers.
            osg::Array* shared = nullptr;
            for (unsigned earlier = 0; earlier < unit && !shared; ++earlier)
                if (record.uvSets[static_cast<int>(earlier)] == uvSet)
                    shared = geometry.getTexCoordArray(earlier);
            if (shared)
                geometry.setTexCoordArray(unit, shared, osg::Array::BIND_UNDEFINED);
            else
                geometry.setTexCoordArray(unit, newArray<osg::Vec2Array, osg::Vec2dArray>(doubleTexCoords_));
            writeTextureUserValues(stateSet, unit, texture);
            applyTextureEnvironment(stateSet, reader_.lightmapTextures, unit, record, seeThrough);
        }
        stateSet.setUserValue(NQosg::textureFactorKey("Reflection"), static_cast<float>(record.reflectionFactor));
        if (record.transparent || seeThrough)
            stateSet.setRenderingHint(osg::StateSet::TRANSPARENT_BIN);
    }

    std::vector<const LayerElement*> uvElementsFor(osg::Geometry& geometry, int material)
    {
        // One entry per texture unit, in step with the geometry's texture-coordinate arrays.
        // Entries point into mesh_.uvs, and releaseUnread keeps the sets found here.
        std::vector<const LayerElement*> elements(geometry.getNumTexCoordArrays(), nullptr);
        if (!hasRecord(material))
            return elements;
        FbxMaterialRecord& record = records_[static_cast<size_t>(material)];
        for (size_t unit = 0; unit < elements.size(); ++unit)
            elements[unit] = findUVElementByName(record.uvSets[static_cast<int>(unit)], mesh_);
        return elements;
    }

    void addTriangle(Target& target, int p0, int p1, int p2)
    {
        addCorner(target, p0);
        addCorner(target, p1);
        addCorner(target, p2);
    }

    void addCorner(Target& target, int polygonVertex)
    {
        // The map and the corner list are extended together, and a new vertex's number is its
        // position in corners. With DEFORMER_NONE the map was created with size 0 and must stay
        // unused.
        if (mode_ != DEFORMER_NONE) // Only the deformers look vertices up by their control point.
            controlPointVertices_.add(mesh_.corners[static_cast<size_t>(polygonVertex)], target.geometry.get());
        target.corners.push_back(polygonVertex);
    }

    /// The polygon of each polygon vertex, made when an element first needs it.
    const std::vector<int>& polygonOfCorners()
    {
        // An empty table means that it has not been made yet, so it is built once and serves all
        // elements mapped by polygon.
        if (polygonOfCorner_.empty() && !mesh_.corners.empty()) {
            polygonOfCorner_.resize(mesh_.corners.size());
            // polygonStarts holds one entry more than there are polygons. With starts 0, 3, 7,
            // corners 0 to 2 belong to polygon 0 and corners 3 to 6 to polygon 1.
            for (size_t polygon = 0; polygon < mesh_.polygonCount(); ++polygon)
                std::fill(polygonOfCorner_.begin() + mesh_.polygonStarts[polygon],
                          polygonOfCorner_.begin() + mesh_.polygonStarts[polygon + 1], static_cast<int>(polygon));
        }
        return polygonOfCorner_;
    }

    /// Appends an element's value for every vertex of the target to an array, `fallback` where the element does not
    /// say.
    template <typename Single, typename Double>
    void appendElementValues(osg::Array& array, const LayerElement& element, const Target& target,
                             const double* fallback)
    {
        // Vertex i leads to a polygon vertex through corners, and from there to a control point
        // and, for ByPolygon only, a polygon. The element picks whichever of the three its mapping
        // needs. Other mappings are passed polygon 0, which spares building the polygon table.
        const int32_t* controlPoints = mesh_.corners.data();
        const int* polygons = element.mapping == Mapping::ByPolygon ? polygonOfCorners().data() : nullptr;
        const int* corners = target.corners.data();
        appendValues<Single, Double>(array, target.corners.size(), [&](size_t i) {
            const int polygonVertex = corners[i];
            const int64_t source =
                element.valueIndex(controlPoints[polygonVertex], polygonVertex, polygons ? polygons[polygonVertex] : 0);
            const double* value = valueAt(element, source);
            return value ? value : fallback;
        });
    }

    /// Fills the arrays of every geometry, one kind at a time, and frees what the mesh held for each kind once every
    /// geometry has it. The kinds whose values in the mesh are largest beside those they make come first.
    void fillArrays()
    {
        // Runs first so that unread data is gone before the new arrays grow. From here on only
        // values are emptied; the LayerElement objects stay, so the stored pointers remain valid.
        releaseUnread();
        for (auto& [material, target] : targets_)
            if (osg::Array* colors = target.geometry->getColorArray()) {
                // Corners without a colour value become opaque white, which leaves a multiplied
                // texture unchanged.
                static constexpr double white[4] = {1, 1, 1, 1};
                appendElementValues<osg::Vec4Array, osg::Vec4dArray>(*colors, *colors_, target, white);
            }
        releaseValues(mesh_.colors);
        for (auto& [material, target] : targets_)
            if (osg::Array* normals = target.geometry->getNormalArray()) {
                static constexpr double zero[3] = {0, 0, 0};
                appendElementValues<osg::Vec3Array, osg::Vec3dArray>(*normals, *normals_, target, zero);
            }
        releaseValues(mesh_.normals);
        for (auto& [material, target] : targets_)
            if (!target.corners.empty())
                fillTexCoords(target);
        releaseValues(mesh_.uvs);
        // Positions are found by control point alone, so the polygon table has no further use.
        std::vector<int>().swap(polygonOfCorner_);
        for (auto& [material, target] : targets_) {
            // Control points lie flat as x, y, z. A vertex with control point 5 reads its position
            // from element 15 on.
            const double* points = mesh_.controlPoints.data();
            const int32_t* controlPoints = mesh_.corners.data();
            const int* corners = target.corners.data();
            appendValues<osg::Vec3Array, osg::Vec3dArray>(
                *target.geometry->getVertexArray(), target.corners.size(),
                [&](size_t i) { return points + 3 * static_cast<size_t>(controlPoints[corners[i]]); });
        }
        mesh_.controlPoints = {};
    }

    /// Frees the mesh's elements that no geometry reads: the materials, which the polygons are cut by, the normals and
    /// colours after the first usable ones, and the UV sets that no texture names.
    void releaseUnread()
    {
        // The set may contain null, which matches no element. materials_ is left out on purpose of
        // the lookup, so after this getPolygonMaterialIndex would give 0 for every polygon; the
        // cutting must be finished by now.
        std::set<const LayerElement*> read{normals_, colors_};
        for (const auto& [material, target] : targets_)
            read.insert(target.uvElements.begin(), target.uvElements.end());
        for (std::vector<LayerElement>* elements : {&mesh_.normals, &mesh_.colors, &mesh_.uvs, &mesh_.materials})
            for (LayerElement& element : *elements)
                if (!read.count(&element))
                    releaseValues(element);
    }

    static void releaseValues(LayerElement& element)
    {
        element.direct = {};
        element.index = {};
    }

    static void releaseValues(std::vector<LayerElement>& elements)
    {
        for (LayerElement& element : elements)
            releaseValues(element);
    }

    void fillTexCoords(Target& target)
    {
        osg::Geometry& geometry = *target.geometry;
        const std::vector<const LayerElement*>& uvElements = target.uvElements;
        for (unsigned unit = 0; unit < uvElements.size(); ++unit) {
            osg::Array* array = geometry.getTexCoordArray(unit);
            if (!array)
                continue;
            // An array shared by units 0 and 2 is filled through unit 0. Filling it again through
            // unit 2 would append a second set of values and break the match with the vertices.
            bool sharedEarlier = false;
            for (unsigned earlier = 0; earlier < unit; ++earlier)
                sharedEarlier = sharedEarlier || geometry.getTexCoordArray(earlier) == array;
            if (sharedEarlier)
                continue; // Filled once, through the first unit that holds it.
            // The mesh has no UV set of this name, so the empty array is removed rather than left
            // shorter than the vertex array. Units that shared it name the same set, so they no
            // longer find it in an earlier unit and reach this branch themselves.
            if (!uvElements[unit]) {
                geometry.setTexCoordArray(unit, nullptr);
                continue;
            }
            static constexpr double zero[2] = {0, 0};
            appendElementValues<osg::Vec2Array, osg::Vec2dArray>(*array, *uvElements[unit], target, zero);
        }
    }

    FbxSceneReader& reader_;
    // Must be declared before the count and the element pointers below, which are initialised from
    // it in declaration order.
    fbxfile::Mesh mesh_;
    size_t controlPointCount_;
    std::vector<FbxMaterialRecord>& records_;
    DeformerMode mode_;
    const LayerElement* normals_;
    const LayerElement* colors_;
    const LayerElement* materials_;
    bool doubleVertices_, doubleNormals_, doubleColors_, doubleTexCoords_;
    std::map<int, size_t> vertexCounts_;
    // Keyed by material index. targetOf_ and the set-aside polygons point at its entries, so none
    // may be erased while read() runs.
    std::map<int, Target> targets_;
    std::map<const osg::Geometry*, const Target*> targetOf_;
    ControlPointVertexMap controlPointVertices_;
    std::vector<int> polygonOfCorner_;
};

/// Whether no model reads the geometry after this one: each model is read once, and one that reads it is connected
/// to it.
bool isLastRead(FbxSceneReader& reader, const fbxfile::Object& geometry)
{
    // Links that name a property, and links to anything but a model, are not counted as readers.
    const auto readers =
        std::count_if(geometry.destinations.begin(), geometry.destinations.end(),
                      [](const fbxfile::Link& link) { return link.property.empty() && link.object->kind == "Model"; });
    // Each call counts as one read, so it must be made exactly once per model. With three models
    // sharing a mesh the answers are false, false, true.
    return ++reader.meshReads[&geometry] >= readers;
}

// Finds or builds the geode for a node, binds its deformer and puts the geometric transform above
// it. A skinned mesh with a bone is attached to the skeleton here and not returned, so the caller
// receives a result without a node.
ReadResult buildMeshNode(FbxSceneReader& reader, FbxNode& node, fbxfile::Object& meshObject,
                         std::vector<FbxMaterialRecord>& records)
{
    // Asked before the cache lookup so that reads answered from the cache are counted too;
    // otherwise the last reader would not be recognised.
    const bool lastRead = isLastRead(reader, meshObject);
    osg::Matrixd transform = geometricTransform(node);
    // The transform belongs to the node and not to the mesh, so it sits outside the geode. Two
    // nodes can then share one geode under different transforms.
    const auto wrap = [&](osg::Node* geode) -> osg::ref_ptr<osg::Node> {
        if (transform.isIdentity())
            return geode;
        osg::ref_ptr matrix = new osg::MatrixTransform(transform);
        matrix->addChild(geode);
        return matrix;
    };
    // Nodes share a geode where they give the mesh the same materials, none of them animated.
    const auto materials = node.sourcesOf("Material");
    // The order of the materials is part of the key, because polygons refer to them by position.
    const std::pair key{&meshObject, std::vector<const fbxfile::Object*>(materials.begin(), materials.end())};
    const bool shareable = std::none_of(records.begin(), records.end(), [](const FbxMaterialRecord& record) {
        return !record.uniforms.empty() || record.transparent;
    });
    // A reused geode keeps the name of the node that first built it.
    if (const auto cached = reader.meshMap.find(key); shareable && cached != reader.meshMap.end())
        return ReadResult(wrap(cached->second).get(), ReadResult::FILE_LOADED);

    const bool surface = meshObject.subclass == "NurbsSurface" || meshObject.subclass == "Patch";
    // takeMesh is chosen only for the last reader, since earlier ones leave the mesh to be read
    // again. Surfaces are tessellated anew at every read that the cache does not answer.
    std::optional<fbxfile::Mesh> read =
        meshObject.subclass == "NurbsSurface" ? fbxfile::tessellateNurbsSurface(meshObject, reader.tessellation)
        : meshObject.subclass == "Patch"      ? fbxfile::tessellatePatch(meshObject, reader.tessellation)
        : lastRead                            ? fbxfile::takeMesh(meshObject)
                                              : fbxfile::readMesh(meshObject);
    if (!read) {
        OSG_WARN << "The surface " << node.name
                 << " needs more vertices than a file of this size may make; it is left out" << std::endl;
        // Reported as loaded, but without a node, so leaving out one surface does not count as a
        // read error.
        return ReadResult(ReadResult::FILE_LOADED);
    }
    if (surface && reader.tessellation.coarsened)
        OSG_WARN << "The surface " << node.name
                 << " is tessellated more coarsely than it asks, as a file of this size may make no more vertices"
                 << std::endl;
    osg::ref_ptr geode = new osg::Geode;
    geode->setName(node.name);
    const auto skins = skinsOf(meshObject);
    // A skin takes precedence: a mesh with both a skin and blend shapes is only skinned. The mode
    // also decides whether MeshReader records control points, so the same value must steer the
    // binding below.
    const DeformerMode mode = !skins.empty()                       ? DEFORMER_SKIN
                              : !blendShapesOf(meshObject).empty() ? DEFORMER_MORPH
                                                                   : DEFORMER_NONE;
    MeshReader meshReader(reader, std::move(*read), records, mode);
    meshReader.read(*geode);

    if (mode == DEFORMER_SKIN)
        bindSkin(reader, meshObject, *geode, meshReader.controlPointVertexMap(), transform);
    else if (mode == DEFORMER_MORPH)
        buildMorphTargets(reader, meshObject, meshReader.controlPointCount(), *geode,
                          meshReader.controlPointVertexMap());

    osg::ref_ptr<osg::Node> result = wrap(geode.get());
    if (mode == DEFORMER_SKIN) {
        const auto clusters = skins.front()->sourcesOf("Deformer", "Cluster");
        const FbxNode* bone = nullptr;
        // Stops at the first cluster of the first skin that has a bone. That bone is used to find
        // or create the skeleton.
        for (const fbxfile::Object* cluster : clusters)
            if ((bone = clusterBone(*cluster)))
                break;
        // This return skips the cache, so a mesh hung under a skeleton is built again for each
        // node. With no bone the mesh is returned like any other.
        if (bone) {
            findOrCreateSkeleton(*bone, reader.skeletonNodes, reader.skeletonMap)->addChild(result.get());
            return ReadResult(ReadResult::FILE_LOADED);
        }
    }
    // The bare geode is stored, not the wrapped result, so that each later node can apply its own
    // transform.
    if (shareable)
        reader.meshMap.emplace(key, geode.get());
    return ReadResult(result.get(), ReadResult::FILE_LOADED);
}

} // namespace

// The result is empty when the mesh has no skin, which is how buildMeshNode tells the modes apart.
std::vector<const fbxfile::Object*> skinsOf(const fbxfile::Object& mesh)
{
    const auto found = mesh.sourcesOf("Deformer", "Skin");
    return {found.begin(), found.end()};
}

std::vector<const fbxfile::Object*> blendShapesOf(const fbxfile::Object& mesh)
{
    const auto found = mesh.sourcesOf("Deformer", "BlendShape");
    return {found.begin(), found.end()};
}

const FbxNode* clusterBone(const fbxfile::Object& cluster)
{
    // Null when no model is connected to the cluster, so callers must check before using the bone.
    const auto bones = cluster.sourcesOf("Model");
    return bones.empty() ? nullptr : bones.front();
}

ReadResult readFbxMesh(FbxSceneReader& reader, FbxNode& node, std::vector<FbxMaterialRecord>& materialRecords)
{
    // A node without an attribute, or with one that is not a mesh, NURBS surface or patch, is
    // answered with an error before any read is counted.
    fbxfile::Object* attribute = nodeAttribute(node);
    if (!attribute || attribute->kind != "Geometry" ||
        (attribute->subclass != "Mesh" && attribute->subclass != "NurbsSurface" && attribute->subclass != "Patch"))
        return ReadResult(ReadResult::ERROR_IN_READING_FILE);
    return buildMeshNode(reader, node, *attribute, materialRecords);
}

} // namespace pluginfbx
