/*
 * Turns a scene graph into the element tree of an FBX file. During the traversal groups,
 * transforms, geodes and loose drawables become Models joined to the one above them, while a stack
 * of merged state sets tells which material applies. The drawables of a geode are cut into
 * triangles and merged into one Geometry; materials and textures are made on first use and shared
 * afterwards. Everything gathers in two lists, objects and connections, tied together by ids from
 * one counter. Call file() after the traversal, since it copies both lists as they stand.
 */
#include "plugins/fbx/WriterNodeVisitor.h"

#include <osg/CullFace>
#include <osg/Geode>
#include <osg/Notify>
#include <osg/Transform>
#include <osg/Version>
#include <osgDB/Registry>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <sstream>

namespace pluginfbx {
namespace {

using fbxfile::Element;
using fbxfile::Property;
using Kind = Property::Kind;

// Ids go out as 64-bit integers; version numbers and other small values are made as Int32 where
// they are needed.
Property integer(int64_t value)
{
    return Property::ofInteger(Kind::Int64, value);
}

Property text(std::string value)
{
    return Property::ofString(std::move(value));
}

/// "Name\0\1Class", as the binary format keeps object names; the text writer shows the same bytes.
Property objectName(const std::string& name, const std::string& kind)
{
    // The explicit length of 2 keeps the zero byte; as a plain C string the separator would end
    // before its first character.
    return text(name + std::string("\0\1", 2) + kind);
}

// Appends an object with its id, name and subclass as properties 0, 1 and 2, an order that
// buildMesh relies on when it turns a Model into a mesh. The reference points into the vector, so
// it must not be used once another object has been appended.
Element& object(std::vector<Element>& objects, const char* kind, int64_t id, const std::string& name,
                const std::string& subclass)
{
    Element& element = objects.emplace_back();
    element.name = kind;
    element.properties = {integer(id), objectName(name, kind), text(subclass)};
    return element;
}

// Adds a child that holds one value. The reference lasts until the parent gets its next child,
// which may move the earlier ones.
Element& child(Element& parent, const char* name, Property value)
{
    Element& element = parent.add(name);
    element.properties.push_back(std::move(value));
    return element;
}

/// How files keep a kind of property: its type, the label that some types carry, and its flags ("A": animatable).
/// Readers check the pair of type and label.
struct PropertyKind {
    const char* type;
    const char* label;
    const char* flags;
};

constexpr PropertyKind INTEGER{"int", "Integer", ""};
// DOUBLE and NUMBER both carry a real value but differ in type, label and flags: the first serves
// the unit scale in the global settings, the second the factors of a material.
constexpr PropertyKind DOUBLE{"double", "Number", ""};
constexpr PropertyKind NUMBER{"Number", "", "A"};
constexpr PropertyKind COLOUR{"Color", "", "A"};
constexpr PropertyKind STRING{"KString", "", ""};
// For the three local transforms the type repeats the name of the property itself.
constexpr PropertyKind TRANSLATION{"Lcl Translation", "", "A"};
constexpr PropertyKind ROTATION{"Lcl Rotation", "", "A"};
constexpr PropertyKind SCALING{"Lcl Scaling", "", "A"};

/// A "P" entry of a property table, without its values.
Element& property(Element& table, const std::string& name, const PropertyKind& kind)
{
    Element& entry = table.add("P");
    entry.properties = {text(name), text(kind.type), text(kind.label), text(kind.flags)};
    return entry;
}

// Writes all numbers as doubles behind the four describing strings, so a colour or a translation
// ends up with seven properties in its entry.
void property(Element& table, const std::string& name, const PropertyKind& kind, const std::vector<double>& numbers)
{
    Element& entry = property(table, name, kind);
    for (double number : numbers)
        entry.properties.push_back(Property::ofReal(Kind::Double, number));
}

void integerProperty(Element& table, const std::string& name, int32_t value)
{
    property(table, name, INTEGER).properties.push_back(Property::ofInteger(Kind::Int32, value));
}

void stringProperty(Element& table, const std::string& name, const std::string& value)
{
    property(table, name, STRING).properties.push_back(text(value));
}

// Links source, the child, to destination, the parent. "OO" joins two objects; "OP" joins an
// object to a property of another, whose name then follows as a fourth value.
Element connection(const char* type, int64_t source, int64_t destination, const std::string& propertyName = {})
{
    Element element;
    element.name = "C";
    element.properties = {text(type), integer(source), integer(destination)};
    if (!propertyName.empty())
        element.properties.push_back(text(propertyName));
    return element;
}

/// Euler angles in degrees, applied about X, then Y, then Z, as files keep rotations.
osg::Vec3d eulerDegrees(const osg::Matrixd& rotation)
{
    // Column-vector terms: M = Rz Ry Rx, with M(r, c) = rotation(c, r).
    const auto m = [&](int r, int c) { return rotation(c, r); };
    // For this product m(2, 0) is -sin y. Rounding may carry it slightly past 1 or -1, where asin
    // would give NaN, hence the clamp.
    const double sy = std::clamp(-m(2, 0), -1.0, 1.0);
    double x, z;
    const double y = std::asin(sy);
    // Both pairs of arguments are scaled by cos y, so they fade to zero as y nears 90 or -90
    // degrees and the angles would be noise. Away from there, a quarter turn about Z has m(1, 0) =
    // 1 and m(0, 0) = 0, which gives z = 90 and x = y = 0.
    if (std::abs(sy) < 0.9999999) {
        x = std::atan2(m(2, 1), m(2, 2));
        z = std::atan2(m(1, 0), m(0, 0));
    } else {
        // X and Z now turn about the same axis and only their combination is determined, so x is
        // set to 0 and z takes the whole turn.
        x = 0;
        z = std::atan2(-m(0, 1), m(1, 1));
    }
    return {osg::RadiansToDegrees(x), osg::RadiansToDegrees(y), osg::RadiansToDegrees(z)};
}

/// The three corners of a triangle, with the normal that each takes.
struct IndexedTriangle {
    unsigned vertices[3];
    unsigned normals[3];
};

/// Turns every primitive set into triangles. Normals bound per primitive set advance with each draw.
class PrimitiveIndexWriter : public osg::PrimitiveIndexFunctor {
public:
    // An empty normal array counts as having no normals. The triangles are appended to the
    // caller's vector, which must outlive this writer.
    PrimitiveIndexWriter(const osg::Geometry& geometry, std::vector<IndexedTriangle>& triangles) : triangles_(triangles)
    {
        const osg::Array* normals = geometry.getNormalArray();
        binding_ = normals && normals->getNumElements() > 0 ? normals->getBinding() : osg::Array::BIND_OFF;
    }

    // Only indices are recorded here, and buildMesh reads the positions from the arrays later, so
    // the vertex pointers are ignored.
    void setVertexArray(unsigned, const osg::Vec2*) override {}
    void setVertexArray(unsigned, const osg::Vec3*) override {}
    void setVertexArray(unsigned, const osg::Vec4*) override {}
    void setVertexArray(unsigned, const osg::Vec2d*) override {}
    void setVertexArray(unsigned, const osg::Vec3d*) override {}
    void setVertexArray(unsigned, const osg::Vec4d*) override {}

    void drawArrays(GLenum mode, GLint first, GLsizei count) override
    {
        if (mode < GL_TRIANGLES || mode > GL_POLYGON)
            OSG_WARN << "WriterNodeVisitor :: can't handle mode " << mode << std::endl;
        // A negative count becomes an empty list. The run is spelled out as indices, first = 4 and
        // count = 3 giving 4, 5, 6, so that both kinds of draw share triangulate.
        std::vector<unsigned> positions(static_cast<std::size_t>(std::max(count, 0)));
        std::iota(positions.begin(), positions.end(), static_cast<unsigned>(first));
        triangulate(mode, positions);
        advanceNormal();
    }

    void drawElements(GLenum mode, GLsizei count, const GLubyte* indices) override { draw(mode, count, indices); }
    void drawElements(GLenum mode, GLsizei count, const GLushort* indices) override { draw(mode, count, indices); }
    void drawElements(GLenum mode, GLsizei count, const GLuint* indices) override { draw(mode, count, indices); }

private:
    // One body for the three index widths; the indices are widened to unsigned on the way.
    template <typename Index>
    void draw(GLenum mode, GLsizei count, const Index* indices)
    {
        if (!indices || count <= 0)
            return;
        triangulate(mode, std::vector<unsigned>(indices, indices + count));
        advanceNormal();
    }

    // Splits a primitive into triangles and keeps its winding. The conditions add to i instead of
    // subtracting from n, because n is unsigned and n - 2 would wrap round for short lists.
    // Vertices left over at the end are dropped: 7 indices of GL_TRIANGLES make two triangles.
    void triangulate(GLenum mode, const std::vector<unsigned>& p)
    {
        const size_t n = p.size();
        switch (mode) {
        case GL_TRIANGLES:
            for (size_t i = 0; i + 2 < n; i += 3)
                add(p[i], p[i + 1], p[i + 2]);
            break;
        case GL_TRIANGLE_STRIP:
            // Every second triangle of a strip runs the other way, so its last two corners are
            // swapped. Indices 0, 1, 2, 3 give (0, 1, 2) and (1, 3, 2).
            for (size_t i = 2; i < n; ++i)
                if (i % 2)
                    add(p[i - 2], p[i], p[i - 1]);
                else
                    add(p[i - 2], p[i - 1], p[i]);
            break;
        case GL_QUADS:
            // A quad 0, 1, 2, 3 is cut along the diagonal from 0 to 2, into (0, 1, 2) and (0, 2,
            // 3).
            for (size_t i = 0; i + 3 < n; i += 4) {
                add(p[i], p[i + 1], p[i + 2]);
                add(p[i], p[i + 2], p[i + 3]);
            }
            break;
        case GL_QUAD_STRIP:
            // Each step of two adds one quad that shares an edge with the last. Its corners lie in
            // zigzag order, so 0, 1, 2, 3 give (0, 1, 2) and (1, 3, 2).
            for (size_t i = 0; i + 3 < n; i += 2) {
                add(p[i], p[i + 1], p[i + 2]);
                add(p[i + 1], p[i + 3], p[i + 2]);
            }
            break;
        case GL_TRIANGLE_FAN:
        case GL_POLYGON:
            // All triangles share the first vertex: five vertices give (0, 1, 2), (0, 2, 3) and
            // (0, 3, 4). For a polygon this follows the outline only when it is convex, as OpenGL
            // requires.
            for (size_t i = 2; i < n; ++i)
                add(p[0], p[i - 1], p[i]);
            break;
        // Points and lines have no area and add no triangles.
        default:
            break;
        }
    }

    // With normals per vertex, a corner uses its vertex index for the normal too. Otherwise the
    // three corners share normal_, which stays 0 unless normals are bound per primitive set, so an
    // overall normal is found at index 0.
    void add(unsigned a, unsigned b, unsigned c)
    {
        if (binding_ == osg::Array::BIND_PER_VERTEX)
            triangles_.push_back({{a, b, c}, {a, b, c}});
        else
            triangles_.push_back({{a, b, c}, {normal_, normal_, normal_}});
    }

    void advanceNormal()
    {
        if (binding_ == osg::Array::BIND_PER_PRIMITIVE_SET)
            ++normal_;
    }

    std::vector<IndexedTriangle>& triangles_;
    osg::Array::Binding binding_;
    unsigned normal_ = 0;
};

// The array must not be null.
bool isOf(const osg::Array* array, osg::Array::Type single, osg::Array::Type doubled)
{
    return array->getType() == single || array->getType() == doubled;
}

/// Reads element `index` of a float or double array into `out`; false when it has no such element.
bool readVector(const osg::Array* array, unsigned index, double* out)
{
    // On failure out is left alone, so callers fill it with a default first.
    if (!array || index >= array->getNumElements())
        return false;
    // Copies as many values as an element of the array has, so out must have room for them;
    // buildMesh checks the array's type before the call. Any data type other than GL_DOUBLE is
    // read as float.
    const unsigned size = array->getDataSize();
    if (array->getDataType() == GL_DOUBLE) {
        const auto* values = static_cast<const double*>(array->getDataPointer()) + index * size;
        std::copy(values, values + size, out);
    } else {
        const auto* values = static_cast<const float*>(array->getDataPointer()) + index * size;
        std::copy(values, values + size, out);
    }
    return true;
}

} // namespace

// What the rest of the writer needs of a material already written: the id for connections, and its
// address as identity when a mesh numbers its materials.
struct WriterNodeVisitor::Material {
    int64_t id = 0;
};

// A triangle ready for the mesh: the drawable is its position in the list given to buildMesh, and
// the material, owned by materials_, is null where the state has neither material nor texture.
struct WriterNodeVisitor::Triangle {
    unsigned drawable;
    IndexedTriangle corners;
    const Material* material;
};

// The names of the export formats with the file version that each stands for. The table is built
// on the first call and lives until the program ends, so the reference may be kept.
const std::vector<std::pair<std::string, int>>& exportVersions()
{
    static const std::vector<std::pair<std::string, int>> versions = {
        {"FBX201100", 7100}, {"FBX201200", 7200}, {"FBX201300", 7300}, {"FBX201400", 7400},
        {"FBX201600", 7500}, {"FBX201800", 7600}, {"FBX201900", 7700},
    };
    return versions;
}

WriterNodeVisitor::WriterNodeVisitor(const WriteSettings& settings, const osgDB::Options* options,
                                     const std::string& sourceDirectory, const std::string& destinationDirectory)
    : NodeVisitor(TRAVERSE_ALL_CHILDREN), settings_(settings), options_(options), currentState_(new osg::StateSet)
{
    // Textures go to separate files only when there is a folder for them and embedding was not
    // asked for. Afterwards externalFiles_ is set exactly when settings_.embedTextures is false.
    if (!destinationDirectory.empty() && !settings.embedTextures)
        externalFiles_ =
            std::make_unique<osgDB::ExternalFileWriter>(sourceDirectory, destinationDirectory, true, false);
    else
        settings_.embedTextures = true;
}

// Defined here because destroying the materials needs the complete Material type.
WriterNodeVisitor::~WriterNodeVisitor() = default;

// Writes a Model below the current one, makes it current and returns the previous id, which the
// caller must hand to leaveModel when its subtree is done. The subclass starts as "Null", and
// buildMesh changes it if the model gets geometry.
int64_t WriterNodeVisitor::addModel(const std::string& name, const osg::Matrixd& matrix)
{
    const int64_t id = nextId_++;
    Element& model = object(objects_, "Model", id, name.empty() ? "DefaultName" : name, "Null");
    child(model, "Version", Property::ofInteger(Kind::Int32, 232));
    Element& table = model.add("Properties70");
    // An identity matrix leaves the table without transform entries. Otherwise the matrix is split
    // into translation, rotation and scale, as the file has a separate property for each.
    if (!matrix.isIdentity()) {
        osg::Vec3d translation, scale;
        osg::Quat rotation, orientation;
        matrix.decompose(translation, rotation, scale, orientation);
        const osg::Vec3d degrees = eulerDegrees(osg::Matrixd::rotate(rotation));
        property(table, "Lcl Translation", TRANSLATION, {translation.x(), translation.y(), translation.z()});
        property(table, "Lcl Rotation", ROTATION, {degrees.x(), degrees.y(), degrees.z()});
        property(table, "Lcl Scaling", SCALING, {scale.x(), scale.y(), scale.z()});
    }
    connections_.push_back(connection("OO", id, currentModel_));
    const int64_t previous = currentModel_;
    currentModel_ = id;
    return previous;
}

void WriterNodeVisitor::leaveModel(int64_t previous)
{
    currentModel_ = previous;
}

// The state set holds for the whole subtree, so it is merged before the children are visited and
// taken off after them.
void WriterNodeVisitor::traverseWithState(osg::Node& node)
{
    enterStateSet(node.getStateSet());
    traverse(node);
    leaveStateSet(node.getStateSet());
}

void WriterNodeVisitor::apply(osg::Group& group)
{
    const int64_t previous = addModel(group.getName(), osg::Matrixd());
    traverseWithState(group);
    leaveModel(previous);
}

void WriterNodeVisitor::apply(osg::Transform& transform)
{
    osg::Matrixd matrix;
    // The matrix starts as identity, so a relative transform yields only its own matrix; those of
    // its parents are already in the Models above.
    transform.computeLocalToWorldMatrix(matrix, this);
    const int64_t previous = addModel(transform.getName(), matrix);
    traverseWithState(transform);
    leaveModel(previous);
}

// The drawables are gathered and not traversed, so they form one mesh and do not also reach
// apply(osg::Drawable&). Those that are not geometries enter the list as null, and buildMesh
// passes over them.
void WriterNodeVisitor::apply(osg::Geode& geode)
{
    const int64_t previous = addModel(geode.getName(), osg::Matrixd());
    enterStateSet(geode.getStateSet());
    std::vector<const osg::Geometry*> geometries;
    for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
        geometries.push_back(geode.getDrawable(i)->asGeometry());
    if (!geometries.empty())
        buildMesh(geode.getName(), geometries);
    leaveStateSet(geode.getStateSet());
    leaveModel(previous);
}

void WriterNodeVisitor::apply(osg::Drawable& drawable)
{
    // A drawable straight below a group: written as a geode of its own.
    const int64_t previous = addModel(drawable.getName(), osg::Matrixd());
    // The drawable's own state set is merged inside buildMesh, so it is not entered here.
    buildMesh(drawable.getName(), {drawable.asGeometry()});
    leaveModel(previous);
}

// Merges into a copy, so that the set on the stack stays as it was for the nodes that follow. The
// copy is shallow and shares its attributes, which lets materialFor recognise a material by its
// address. A null set pushes nothing.
void WriterNodeVisitor::enterStateSet(const osg::StateSet* stateSet)
{
    if (!stateSet)
        return;
    stateStack_.push_back(currentState_);
    currentState_ = static_cast<osg::StateSet*>(currentState_->clone(osg::CopyOp::SHALLOW_COPY));
    currentState_->merge(*stateSet);
}

// Must get the same pointer as the matching enterStateSet: a null one pushed nothing, so nothing
// is popped for it.
void WriterNodeVisitor::leaveStateSet(const osg::StateSet* stateSet)
{
    if (!stateSet || stateStack_.empty())
        return;
    currentState_ = stateStack_.back();
    stateStack_.pop_back();
}

// Returns the FBX material for a state, or null if it has neither a material nor a texture on unit
// 0. The pair of addresses is the key, so the same material with two textures becomes two FBX
// materials.
const WriterNodeVisitor::Material* WriterNodeVisitor::materialFor(const osg::StateSet& stateSet)
{
    const auto* material = dynamic_cast<const osg::Material*>(stateSet.getAttribute(osg::StateAttribute::MATERIAL));
    const auto* texture =
        dynamic_cast<const osg::Texture*>(stateSet.getTextureAttribute(0, osg::StateAttribute::TEXTURE));
    if (!material && !texture)
        return nullptr;
    std::unique_ptr<Material>& made = materials_[{material, texture}];
    if (made)
        return made.get();
    made = std::make_unique<Material>();
    made->id = nextId_++;
    std::string name = material ? material->getName() : std::string("Material");
    Element& element = object(objects_, "Material", made->id, name, "");
    child(element, "ShadingModel", text("phong"));
    Element& table = element.add("Properties70");
    stringProperty(table, "ShadingModel", "phong");
    if (material) {
        // As this runs only when a material is first made, a warning appears once for a pair and
        // not for each geometry.
        if (const auto* cull =
                dynamic_cast<const osg::CullFace*>(stateSet.getAttribute(osg::StateAttribute::CULLFACE))) {
            if (cull->getMode() == osg::CullFace::FRONT) {
                OSG_WARN << "FBX Writer: Reversed face (culled FRONT) not supported yet." << std::endl;
            } else if (cull->getMode() != osg::CullFace::BACK) {
                OSG_WARN << "FBX Writer: Invisible face (culled FRONT_AND_BACK) not supported yet." << std::endl;
            }
        }
        const auto rgb = [](const osg::Vec4& c) { return std::vector<double>{c.r(), c.g(), c.b()}; };
        const osg::Vec4 diffuse = material->getDiffuse(osg::Material::FRONT);
        property(table, "DiffuseFactor", NUMBER, {1.0});
        property(table, "DiffuseColor", COLOUR, rgb(diffuse));
        // The file keeps transparency and not opacity: a diffuse alpha of 0.25 is written as 0.75.
        property(table, "TransparencyFactor", NUMBER, {1.0 - diffuse.a()});
        property(table, "AmbientColor", COLOUR, rgb(material->getAmbient(osg::Material::FRONT)));
        property(table, "EmissiveColor", COLOUR, rgb(material->getEmission(osg::Material::FRONT)));
        property(table, "SpecularColor", COLOUR, rgb(material->getSpecular(osg::Material::FRONT)));
        property(table, "ShininessExponent", NUMBER, {material->getShininess(osg::Material::FRONT)});
    }
    // This comes last because textureFor may append to objects_, which can move the material and
    // leave element and table dangling. An id of 0 means that the texture has no image, and then
    // nothing is connected.
    if (const int64_t textureId = texture ? textureFor(*texture) : 0)
        connections_.push_back(connection("OP", textureId, made->id, "DiffuseColor"));
    return made.get();
}

namespace {

/// How a model names the file of a texture: by its path relative to the model's folder, or where the path is absolute
/// or climbs out of that folder, which tells of the writer's disk and not of the model's, by the file's name alone.
std::string nameBesideTheModel(const std::string& path)
{
    // Works on the text alone and does not touch the disk. Normalising first brings hidden climbs
    // to the front: "a/../../wood.png" becomes "../wood.png" and is cut to "wood.png", while
    // "maps/./wood.png" becomes "maps/wood.png" and keeps its folder.
    std::filesystem::path name = std::filesystem::path(path).lexically_normal();
    // The test for an empty path must stand before *name.begin(), which has nothing to refer to in
    // an empty one.
    if (name.is_absolute() || name.has_root_path() || name.empty() || *name.begin() == "..")
        return name.filename().generic_string();
    return name.generic_string();
}

} // namespace

// Returns the id of the Texture object for an image, or 0 without an image. The image is the key,
// so textures that share one also share the object.
int64_t WriterNodeVisitor::textureFor(const osg::Texture& texture)
{
    const osg::Image* image = texture.getImage(0);
    if (!image)
        return 0;
    if (const auto found = textures_.find(image); found != textures_.end())
        return found->second;
    std::string path = image->getFileName();
    std::string content;
    // An image without a file name is embedded even when files are written outside, under a
    // made-up name: the first entry of textures_ would be "texture0.png". If PNG encoding fails,
    // content stays empty and the Texture is written without a Video.
    if (settings_.embedTextures || path.empty()) {
        if (path.empty())
            path = "texture" + std::to_string(textures_.size()) + ".png";
        osgDB::ReaderWriter* png = osgDB::Registry::instance()->getReaderWriterForExtension("png");
        std::ostringstream bytes;
        if (png && png->writeImage(*image, bytes, options_.get()).success())
            content = bytes.str();
    } else {
        // The writer may give the path below the model's folder with a separator before it.
        std::string relative;
        // If the write fails, path keeps the image's own name. The leading separator has to go,
        // because nameBesideTheModel would take "/maps/wood.png" for an absolute path and cut it
        // to "wood.png".
        if (externalFiles_ && externalFiles_->write(*image, options_.get(), nullptr, &relative))
            if (const std::size_t start = relative.find_first_not_of("/\\"); start != std::string::npos)
                path = relative.substr(start);
    }
    path = nameBesideTheModel(path);
    const int64_t id = nextId_++;
    Element& element = object(objects_, "Texture", id, path, "");
    child(element, "FileName", text(path));
    child(element, "RelativeFilename", text(path));
    Element& table = element.add("Properties70");
    // This name must match the one that buildMesh gives the UV layer element, as it tells which UV
    // set the texture uses.
    stringProperty(table, "UVSet", "DiffuseUV");
    if (!content.empty()) {
        const int64_t videoId = nextId_++;
        Element& video = object(objects_, "Video", videoId, path, "Clip");
        child(video, "RelativeFilename", text(path));
        // Stored as raw bytes and not as a string, since it is binary image data.
        child(video, "Content", Property::ofString(content, Kind::Raw));
        connections_.push_back(connection("OO", videoId, id));
    }
    textures_[image] = id;
    return id;
}

// Adds the triangles of one geometry, with the material of the current state, so the geometry's
// state set must be entered beforehand. The flag texcoords is only ever raised, so one geometry
// with matching coordinates gives the whole mesh a UV layer.
void WriterNodeVisitor::collectTriangles(const osg::Geometry& geometry, unsigned drawableNumber,
                                         std::vector<Triangle>& triangles, bool& texcoords)
{
    const osg::Array* vertices = geometry.getVertexArray();
    if (!vertices)
        return;
    const unsigned count = vertices->getNumElements();
    if (const osg::Array* uvs = geometry.getTexCoordArray(0)) {
        if (uvs->getNumElements() == count)
            texcoords = true;
        else
            OSG_WARN << "There are more/less texture coords than vertices! Ignoring texture coords." << std::endl;
    }
    if (count == 0)
        return;
    const Material* material = materialFor(*currentState_);
    std::vector<IndexedTriangle> corners;
    PrimitiveIndexWriter writer(geometry, corners);
    for (unsigned i = 0; i < geometry.getNumPrimitiveSets(); ++i)
        geometry.getPrimitiveSet(i)->accept(writer);
    for (const IndexedTriangle& triangle : corners) {
        const unsigned* v = triangle.vertices;
        // A triangle with an index past the vertex array is dropped whole: with 4 vertices, (2, 3,
        // 4) is left out. The vertex lookups in buildMesh rest on this.
        if (v[0] < count && v[1] < count && v[2] < count)
            triangles.push_back({drawableNumber, triangle, material});
    }
}

// Merges the geometries into one Geometry under the current model. Null entries are skipped but
// keep their place, since the drawable numbers index this list.
void WriterNodeVisitor::buildMesh(const std::string& name, const std::vector<const osg::Geometry*>& geometries)
{
    std::vector<Triangle> triangles;
    bool texcoords = false;
    for (unsigned i = 0; i < geometries.size(); ++i) {
        if (!geometries[i])
            continue;
        enterStateSet(geometries[i]->getStateSet());
        collectTriangles(*geometries[i], i, triangles, texcoords);
        leaveStateSet(geometries[i]->getStateSet());
    }
    // Without triangles no Geometry is written, and the model stays "Null".
    if (triangles.empty())
        return;

    // A control point is a vertex of a drawable; it keeps the normal that its first corner gave it.
    struct ControlPoint {
        unsigned drawable, vertex, normal;
    };
    // Maps a drawable and vertex to a number given in order of first use, so unused vertices are
    // not written. The drawable is part of the key because each geometry counts its vertices from
    // 0.
    std::map<std::pair<unsigned, unsigned>, int> controlPoints;
    std::vector<ControlPoint> order;
    std::vector<int64_t> polygonVertices;
    std::map<const Material*, int> materialNumbers;
    std::vector<const Material*> usedMaterials;
    std::vector<int64_t> polygonMaterials;
    for (const Triangle& triangle : triangles) {
        for (int k = 0; k < 3; ++k) {
            const unsigned vertex = triangle.corners.vertices[k];
            const auto [found, added] =
                controlPoints.try_emplace({triangle.drawable, vertex}, static_cast<int>(order.size()));
            if (added)
                order.push_back({triangle.drawable, vertex, triangle.corners.normals[k]});
            // The last corner of a polygon is stored as its complement, which marks the end and,
            // unlike a minus sign, also works for 0. Triangles (0, 1, 2) and (0, 2, 3) become 0,
            // 1, -3, 0, 2, -4.
            polygonVertices.push_back(k == 2 ? ~int64_t{found->second} : found->second);
        }
        int number = -1; // No material: the reader gives such polygons none.
        if (triangle.material) {
            const auto [found, added] =
                materialNumbers.try_emplace(triangle.material, static_cast<int>(usedMaterials.size()));
            if (added)
                usedMaterials.push_back(triangle.material);
            number = found->second;
        }
        polygonMaterials.push_back(number);
    }

    // These grow in step, by 3, 3 and 2 values per control point, so that entry i of each belongs
    // to control point i. Missing values are filled with defaults to keep that order.
    std::vector<double> points, normals, uvs;
    bool haveNormals = false;
    for (const ControlPoint& point : order) {
        const osg::Geometry& geometry = *geometries[point.drawable];
        double p[3] = {0, 0, 0};
        const osg::Array* vertexArray = geometry.getVertexArray();
        // An unsupported array type throws before the Geometry is appended to objects_.
        if (!isOf(vertexArray, osg::Array::Vec3ArrayType, osg::Array::Vec3dArrayType))
            throw std::runtime_error("Vertex array is not Vec3 or Vec3d. Not implemented");
        readVector(vertexArray, point.vertex, p);
        points.insert(points.end(), p, p + 3);
        // A geometry without normals is drawn with the default normal, which its control points keep.
        double n[3] = {0, 0, 1};
        const osg::Array* normalArray = geometry.getNormalArray();
        if (normalArray && normalArray->getNumElements() > 0) {
            if (!isOf(normalArray, osg::Array::Vec3ArrayType, osg::Array::Vec3dArrayType))
                throw std::runtime_error("Normal array is not Vec3 or Vec3d. Not implemented");
            readVector(normalArray, point.normal, n);
            haveNormals = true;
        }
        normals.insert(normals.end(), n, n + 3);
        double uv[2] = {0, 0};
        const osg::Array* uvArray = geometry.getTexCoordArray(0);
        if (texcoords && uvArray && uvArray->getNumElements() > 0) {
            if (!isOf(uvArray, osg::Array::Vec2ArrayType, osg::Array::Vec2dArrayType))
                throw std::runtime_error("Texture coords array is not Vec2 or Vec2d. Not implemented");
            readVector(uvArray, point.vertex, uv);
        }
        uvs.insert(uvs.end(), uv, uv + 2);
    }

    const int64_t id = nextId_++;
    Element& mesh = object(objects_, "Geometry", id, name, "Mesh");
    child(mesh, "Vertices", Property::ofReals(std::move(points)));
    child(mesh, "PolygonVertexIndex", Property::ofIntegers(std::move(polygonVertices)));
    child(mesh, "GeometryVersion", Property::ofInteger(Kind::Int32, 124));
    // Adds a layer element with its common head to the mesh. "ByVertice" with "Direct" means one
    // value per control point, and "ByPolygon" with "IndexToDirect" one index per triangle. Fill
    // the returned element before the next call, which may move it.
    const auto layerElement = [&](const char* kind, const char* mapping, const char* reference) -> Element& {
        Element& element = mesh.add(kind);
        element.properties.push_back(Property::ofInteger(Kind::Int32, 0));
        child(element, "Version", Property::ofInteger(Kind::Int32, 101));
        child(element, "Name", text(""));
        child(element, "MappingInformationType", text(mapping));
        child(element, "ReferenceInformationType", text(reference));
        return element;
    };
    // Kept outside the mesh until it is complete, because adding layer elements to mesh.children
    // could move a layer already stored there.
    Element layer;
    layer.name = "Layer";
    layer.properties.push_back(Property::ofInteger(Kind::Int32, 0));
    child(layer, "Version", Property::ofInteger(Kind::Int32, 100));
    const auto inLayer = [&](const char* type) {
        Element& entry = layer.add("LayerElement");
        child(entry, "Type", text(type));
        child(entry, "TypedIndex", Property::ofInteger(Kind::Int32, 0));
    };
    if (haveNormals) {
        child(layerElement("LayerElementNormal", "ByVertice", "Direct"), "Normals",
              Property::ofReals(std::move(normals)));
        inLayer("LayerElementNormal");
    }
    if (texcoords) {
        Element& element = layerElement("LayerElementUV", "ByVertice", "Direct");
        element.child("Name")->properties[0] = text("DiffuseUV");
        child(element, "UV", Property::ofReals(std::move(uvs)));
        inLayer("LayerElementUV");
    }
    if (!usedMaterials.empty()) {
        child(layerElement("LayerElementMaterial", "ByPolygon", "IndexToDirect"), "Materials",
              Property::ofIntegers(std::move(polygonMaterials)));
        inLayer("LayerElementMaterial");
    }
    mesh.children.push_back(std::move(layer));
    connections_.push_back(connection("OO", id, currentModel_));
    // The order matters: the numbers in "Materials" count the materials connected to the model, so
    // they must be connected in the order in which they were numbered.
    for (const Material* material : usedMaterials)
        connections_.push_back(connection("OO", material->id, currentModel_));
    // The model is a mesh now.
    for (Element& model : objects_)
        if (model.properties[0].integer == currentModel_)
            model.properties[2] = text("Mesh");
}

// Puts the file together without changing the visitor. Each top-level element is finished before
// the next is added, because adding may move the earlier ones.
fbxfile::File WriterNodeVisitor::file() const
{
    fbxfile::File file;
    file.version = settings_.version;
    Element& header = file.top.add("FBXHeaderExtension");
    child(header, "FBXHeaderVersion", Property::ofInteger(Kind::Int32, 1003));
    child(header, "FBXVersion", Property::ofInteger(Kind::Int32, settings_.version));
    child(header, "Creator", text(std::string("OpenSceneGraph ") + osgGetVersion()));
    Element& sceneInfo = header.add("SceneInfo");
    sceneInfo.properties = {objectName("GlobalInfo", "SceneInfo"), text("UserData")};
    Element& info = sceneInfo.add("Properties70");
    stringProperty(info, "LastSaved|ApplicationName", "OpenSceneGraph");
    stringProperty(info, "LastSaved|ApplicationVersion", osgGetVersion());

    Element& settings = file.top.add("GlobalSettings");
    child(settings, "Version", Property::ofInteger(Kind::Int32, 1000));
    Element& table = settings.add("Properties70");
    // Axes are numbered from 0 for X, so these fixed values declare Y as up and Z as front;
    // vertices and matrices are written as the scene holds them.
    integerProperty(table, "UpAxis", 1);
    integerProperty(table, "UpAxisSign", 1);
    integerProperty(table, "FrontAxis", 2);
    integerProperty(table, "FrontAxisSign", 1);
    integerProperty(table, "CoordAxis", 0);
    integerProperty(table, "CoordAxisSign", 1);
    property(table, "UnitScaleFactor", DOUBLE, {settings_.unitScaleFactor});

    Element& objects = file.top.add("Objects");
    objects.children = objects_;
    Element& connections = file.top.add("Connections");
    connections.children = connections_;
    return file;
}

} // namespace pluginfbx
