/*
 * Builds small scenes in memory, writes them with the FBX plugin under various option strings, and
 * checks the result in three ways: through Assimp, through the plugin's own reader, and by parsing
 * the raw elements with fbxfile. The tests of whole files share makeScene, whose triangle count
 * and single texture they rely on; the tests of arrays use single triangles that go to a string
 * and back. One test changes the working directory of the process while it writes and restores it
 * before it asserts.
 */
#include "plugins/fbx/AssimpReference.h"
#include "plugins/fbx/format/Document.h"
#include "support/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/PositionAttitudeTransform>
#include <osg/Texture2D>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// Makes a flat square grid with (cells + 1) squared vertices and one triangle strip for each row,
// which gives 2 * cells * cells triangles: 3 cells make 16 vertices, 3 strips and 18 triangles.
// The count must be at least 1, as the texture coordinates divide by it, and at most 255, where
// the last index, 65535, still fits a GLushort.
osg::ref_ptr<osg::Geometry> makeGrid(int cells, float z)
{
    osg::ref_ptr geometry = new osg::Geometry;
    osg::ref_ptr vertices = new osg::Vec3Array;
    osg::ref_ptr normals = new osg::Vec3Array;
    osg::ref_ptr uvs = new osg::Vec2Array;
    for (int row = 0; row <= cells; ++row)
        for (int column = 0; column <= cells; ++column) {
            vertices->push_back({static_cast<float>(column), static_cast<float>(row), z});
            normals->push_back({0, 0, 1});
            uvs->push_back({static_cast<float>(column) / cells, static_cast<float>(row) / cells});
        }
    geometry->setVertexArray(vertices);
    geometry->setNormalArray(normals, osg::Array::BIND_PER_VERTEX);
    geometry->setTexCoordArray(0, uvs, osg::Array::BIND_PER_VERTEX);
    for (int row = 0; row < cells; ++row) {
        osg::ref_ptr strip = new osg::DrawElementsUShort(GL_TRIANGLE_STRIP);
        for (int column = 0; column <= cells; ++column) {
            // The strip zigzags between this row of vertices and the next. For 3 cells, row 1
            // gives 4, 8, 5, 9, 6, 10, 7, 11: eight indices, so six triangles.
            strip->push_back(static_cast<GLushort>(row * (cells + 1) + column));
            strip->push_back(static_cast<GLushort>((row + 1) * (cells + 1) + column));
        }
        geometry->addPrimitiveSet(strip);
    }
    return geometry;
}

osg::ref_ptr<osg::Image> makeImage()
{
    osg::ref_ptr image = new osg::Image;
    image->allocateImage(2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    std::fill(image->data(), image->data() + image->getTotalSizeInBytes(), 200);
    // The pixels exist only in memory. The name is what the writer has to go by, and the tests
    // look for a file of this name beside the model to tell external pictures from embedded ones.
    image->setFileName("checker.png");
    return image;
}

/// Transforms of three kinds, a geode of two materials and a geometry straight below a group.
osg::ref_ptr<osg::Node> makeScene()
{
    osg::ref_ptr root = new osg::Group;
    root->setName("Root");
    // OSG multiplies row vectors, so the leftmost matrix acts first: scale, turn about Y, turn
    // about Z, then move. With the scale innermost there is no shear, and a translation, a
    // rotation and a scaling can express the whole matrix.
    osg::ref_ptr place = new osg::MatrixTransform(
        osg::Matrix::scale(2, 1, 0.5) * osg::Matrix::rotate(osg::DegreesToRadians(30.0), osg::Y_AXIS) *
        osg::Matrix::rotate(osg::DegreesToRadians(50.0), osg::Z_AXIS) * osg::Matrix::translate(3, -2, 1));
    place->setName("Place");
    osg::ref_ptr geode = new osg::Geode;
    osg::ref_ptr textured = makeGrid(3, 0);
    osg::ref_ptr material = new osg::Material;
    material->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(1, 0.5f, 0.25f, 1));
    textured->getOrCreateStateSet()->setAttribute(material);
    textured->getStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(makeImage()));
    geode->addDrawable(textured);
    // This grid has no state set, so the geode mixes a textured and a plain geometry, and one
    // drawable in the whole scene carries a texture.
    geode->addDrawable(makeGrid(2, 1));
    place->addChild(geode);
    root->addChild(place);

    osg::ref_ptr moved = new osg::PositionAttitudeTransform;
    moved->setPosition({-5, 0, 0});
    moved->setAttitude(osg::Quat(osg::DegreesToRadians(90.0), osg::X_AXIS));
    moved->addChild(makeGrid(1, 2));
    root->addChild(moved);
    return root;
}

size_t triangles(osg::Node& node)
{
    return test::sceneFacts(node).triangles;
}

osg::BoundingBox boundsOf(osg::Node& node)
{
    return test::sceneFacts(node).bounds;
}

// Compares corner by corner with a fixed tolerance, so a model that is turned, mirrored or shifted
// fails even where its size is right. The tolerance suits scenes a few units across, such as the
// one from makeScene.
void expectSameBox(const osg::BoundingBox& box, const osg::BoundingBox& expected)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box._min[i], expected._min[i], 1e-4);
        EXPECT_NEAR(box._max[i], expected._max[i], 1e-4);
    }
}

TEST(FbxWriter, WritesWhatAssimpAndTheReaderReadBack)
{
    const osg::ref_ptr<osg::Node> scene = makeScene();
    const size_t sceneTriangles = triangles(*scene);
    const osg::BoundingBox sceneBox = boundsOf(*scene);
    // Two triangles for each cell of the grids with 3, 2 and 1 cells a side. This pins the scene
    // itself, so that a later mismatch points to the writer or a reader.
    ASSERT_EQ(sceneTriangles, 18u + 8u + 2u);
    for (const char* options : {"", "FBX-ASCII", "Embedded FBX-ExportVersion FBX201400", "FBX-ASCII Embedded"}) {
        SCOPED_TRACE(options);
        // A new directory for each round keeps a picture written by one set of options from
        // satisfying the check of the next.
        test::TemporaryDirectory directory;
        const std::string path = (directory / "scene.fbx").string();
        const osg::ref_ptr<osgDB::Options> writeOptions = new osgDB::Options(options);
        ASSERT_TRUE(osgDB::writeNodeFile(*scene, path, writeOptions.get()));

        const test::AssimpFacts assimp = test::readWithAssimp(path);
        EXPECT_TRUE(assimp.loaded) << assimp.error;
        EXPECT_EQ(assimp.triangles, sceneTriangles);
        {
            SCOPED_TRACE("Assimp");
            expectSameBox(assimp.bounds, sceneBox);
        }

        osg::ref_ptr<osg::Node> back = osgDB::readRefNodeFile(path);
        ASSERT_TRUE(back);
        EXPECT_EQ(triangles(*back), sceneTriangles);
        expectSameBox(boundsOf(*back), sceneBox);

        const bool embedded = std::string(options).find("Embedded") != std::string::npos;
        // Without embedding, the picture must lie beside the model; with it, no such file may
        // appear.
        EXPECT_EQ(std::filesystem::exists(directory / "checker.png"), !embedded);
        // Counts drawables with a texture in unit 0, not distinct textures. A texture that spread
        // to the plain geometries on the way back would raise the count above 1.
        struct Textures : osg::NodeVisitor {
            Textures() : NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
            void apply(osg::Drawable& drawable) override
            {
                if (const osg::StateSet* stateSet = drawable.getStateSet())
                    if (stateSet->getTextureAttribute(0, osg::StateAttribute::TEXTURE))
                        ++count;
            }
            int count = 0;
        } textures;
        back->accept(textures);
        EXPECT_EQ(textures.count, 1) << "the texture comes back";
    }
}

/// The string of an object's child element, such as a texture's "FileName".
std::string childText(const fbxfile::Object& object, const char* name)
{
    // A missing element or an element without values gives an empty string, so the caller sees a
    // mismatch with the expected name instead of a null access.
    const fbxfile::Element* element = object.child(name);
    const fbxfile::Property* value = element ? element->property(0) : nullptr;
    return value ? value->toString() : std::string();
}

/// A texture's file is named as the model's folder holds it, relative to the model: a tool that takes the name as
/// written finds it, and nothing of the writer's own disk is kept.
TEST(FbxWriter, NamesTexturesRelativeToTheModel)
{
    // Serves only to form an absolute path outside the model's folder. The picture is not created
    // there, so the writer has to work from the image in memory.
    test::TemporaryDirectory source;
    const struct {
        const char* what;
        std::string imageName;
        std::string expected; ///< The name written; for an external file, where the file is beside the model.
    } cases[] = {
        {"a bare name", "checker.png", "checker.png"},
        {"a name in a folder", "maps/checker.png", "maps/checker.png"},
        {"an absolute path", (source / "photos" / "checker.png").string(), "checker.png"},
        {"a path up and out", "../elsewhere/checker.png", "checker.png"},
    };
    // Each kind of name runs under all four option strings, 16 writes in all, because the name
    // must come out the same in text and binary and whether or not the picture is embedded.
    for (const auto& [what, imageName, expected] : cases)
        for (const char* options : {"", "FBX-ASCII", "Embedded", "FBX-ASCII Embedded"}) {
            SCOPED_TRACE(std::string(what) + ", " + options);
            test::TemporaryDirectory directory;
            const osg::ref_ptr<osg::Node> scene = makeScene();
            // Gives the image of each textured drawable the name under test. It changes the scene
            // in place, which is why each round builds its own.
            struct Rename : osg::NodeVisitor {
                explicit Rename(std::string name) : NodeVisitor(TRAVERSE_ALL_CHILDREN), name(std::move(name)) {}
                void apply(osg::Drawable& drawable) override
                {
                    if (osg::StateSet* stateSet = drawable.getStateSet())
                        if (auto* texture = dynamic_cast<osg::Texture*>(
                                stateSet->getTextureAttribute(0, osg::StateAttribute::TEXTURE)))
                            texture->getImage(0)->setFileName(name);
                }
                std::string name;
            } rename(imageName);
            scene->accept(rename);
            const std::filesystem::path model = directory / "scene.fbx";
            const osg::ref_ptr<osgDB::Options> writeOptions = new osgDB::Options(options);
            {
                // Named as a user names it, in the current folder.
                const std::filesystem::path former = std::filesystem::current_path();
                // The working directory belongs to the whole process. It is restored before the
                // result is asserted, since a failed ASSERT returns from the test at once and
                // would leave later tests in this folder.
                std::filesystem::current_path(directory.path());
                const bool written = osgDB::writeNodeFile(*scene, "scene.fbx", writeOptions.get());
                std::filesystem::current_path(former);
                ASSERT_TRUE(written);
            }

            // The file is parsed into raw elements instead of being read as a scene, because the
            // names must be seen exactly as they stand in it.
            fbxfile::Document document(fbxfile::readFile(test::readFile(model)));
            const auto& textures = document.objectsOf("Texture");
            ASSERT_EQ(textures.size(), 1u);
            EXPECT_EQ(childText(*textures[0], "FileName"), expected);
            EXPECT_EQ(childText(*textures[0], "RelativeFilename"), expected);
            for (const fbxfile::Object* video : document.objectsOf("Video"))
                EXPECT_EQ(childText(*video, "RelativeFilename"), expected);
            const bool embedded = std::string(options).find("Embedded") != std::string::npos;
            // The expected name doubles as a path below the model's folder: "maps/checker.png"
            // must be found in a subfolder "maps", while the path up and out must end up beside
            // the model as "checker.png".
            EXPECT_EQ(std::filesystem::exists(directory / expected), !embedded);
        }
}

// A stream has no file name and here no options either, so the writer must manage without a folder
// to put pictures in. The triangle count shows that the bytes are complete enough to read back.
TEST(FbxWriter, WritesToStreamsAndRefusesOtherExtensions)
{
    osgDB::ReaderWriter* writer = osgDB::Registry::instance()->getReaderWriterForExtension("fbx");
    ASSERT_TRUE(writer);
    const osg::ref_ptr<osg::Node> scene = makeScene();
    std::ostringstream out;
    ASSERT_TRUE(writer->writeNode(*scene, out, nullptr).success());
    std::istringstream in(out.str());
    osgDB::ReaderWriter::ReadResult back = writer->readNode(in, nullptr);
    ASSERT_TRUE(back.validNode());
    EXPECT_EQ(triangles(*back.getNode()), triangles(*scene));
    // This status, unlike an error, tells osgDB that the plugin does not deal with the file, so
    // that another plugin may be tried.
    EXPECT_EQ(writer->writeNode(*scene, "scene.obj", nullptr).status(),
              osgDB::ReaderWriter::WriteResult::FILE_NOT_HANDLED);
}

} // namespace

namespace {

TEST(FbxWriter, HonoursTheVersionAndUnitItIsGiven)
{
    const osg::ref_ptr<osg::Node> scene = makeScene();
    // Plugin data is kept as a bare pointer, so the value must outlive the options that refer to
    // it; static storage sees to that.
    static float centimetre = 0.01f;
    struct Case {
        const char* options;
        float* metres;
        int version;
        double unit;
    };
    // A version that is not known, such as FBX2099, and an option without its value both fall back
    // to 7500, the same as no option at all. A unit of 0.01 metres gives the same factor as no
    // unit.
    const Case cases[] = {
        {"", nullptr, 7500, 1.0},
        {"FBX-ExportVersion FBX201400", &centimetre, 7400, 1.0},
        {"FBX-ExportVersion FBX2099 FBX-ASCII", nullptr, 7500, 1.0},
        {"FBX-ExportVersion", nullptr, 7500, 1.0},
    };
    osgDB::ReaderWriter* writer = osgDB::Registry::instance()->getReaderWriterForExtension("fbx");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        osg::ref_ptr options = new osgDB::Options(c.options);
        // A null pointer in the table means that the option is left out altogether, which tests
        // the default.
        if (c.metres)
            options->setPluginData("FBX-AssetUnitMeter", c.metres);
        std::ostringstream out;
        ASSERT_TRUE(writer->writeNode(*scene, out, options.get()).success());
        const fbxfile::Document document(fbxfile::readFile(out.str()));
        EXPECT_EQ(document.file().version, c.version);
        EXPECT_DOUBLE_EQ(document.globalSettings().number("UnitScaleFactor"), c.unit);
    }
    static float metre = 1.0f;
    osg::ref_ptr options = new osgDB::Options;
    options->setPluginData("FBX-AssetUnitMeter", &metre);
    std::ostringstream out;
    ASSERT_TRUE(writer->writeNode(*scene, out, options.get()).success());
    // The factor counts centimetres in one unit: a unit of 1 metre gives 100, where the 0.01
    // metres above gave 1.
    EXPECT_FLOAT_EQ(fbxfile::Document(fbxfile::readFile(out.str())).globalSettings().number("UnitScaleFactor"), 100.0);
}

} // namespace

namespace {

using Kind = fbxfile::Property::Kind;

/// How the files of other exporters keep each property that the writer makes: the type, the label, the flags and
/// the values, as Debian's sample files carry them (those written by three other programs agree on these).
struct PropertyRecord {
    const char* type;
    const char* label;
    const char* flags;
    // The kind that each value after the first four properties must have; checked in binary files
    // only.
    Kind value;
    // The number of values after the name, type, label and flags. A colour has 3, so its whole
    // record holds 7 properties.
    size_t count;
};

// The table is built on the first call and shared by later ones. Returning a reference matters:
// the caller compares an iterator from one call with the end of another, which is valid only
// within the same map. A property newly added to the writer needs an entry here, or its record
// fails.
const std::map<std::string, PropertyRecord>& knownProperties()
{
    static const PropertyRecord integer{"int", "Integer", "", Kind::Int32, 1};
    static const PropertyRecord text{"KString", "", "", Kind::String, 1};
    static const PropertyRecord colour{"Color", "", "A", Kind::Double, 3};
    static const PropertyRecord number{"Number", "", "A", Kind::Double, 1};
    static const std::map<std::string, PropertyRecord> known = {
        {"UpAxis", integer},
        {"UpAxisSign", integer},
        {"FrontAxis", integer},
        {"FrontAxisSign", integer},
        {"CoordAxis", integer},
        {"CoordAxisSign", integer},
        {"UnitScaleFactor", {"double", "Number", "", Kind::Double, 1}},
        {"LastSaved|ApplicationName", text},
        {"LastSaved|ApplicationVersion", text},
        {"Lcl Translation", {"Lcl Translation", "", "A", Kind::Double, 3}},
        {"Lcl Rotation", {"Lcl Rotation", "", "A", Kind::Double, 3}},
        {"Lcl Scaling", {"Lcl Scaling", "", "A", Kind::Double, 3}},
        {"ShadingModel", text},
        {"DiffuseColor", colour},
        {"AmbientColor", colour},
        {"EmissiveColor", colour},
        {"SpecularColor", colour},
        {"DiffuseFactor", number},
        {"TransparencyFactor", number},
        {"ShininessExponent", number},
        {"UVSet", text},
    };
    return known;
}

/// Every "P" record of the file, wherever it stands, with the names of the elements above it.
void forEachPropertyRecord(const fbxfile::Element& element, const std::string& where,
                           const std::function<void(const fbxfile::Element&, const std::string&)>& visit)
{
    // A "P" record is handed over and not searched further; other elements add their name to the
    // path. A record inside Objects, Model and Properties70 is visited with
    // "/Objects/Model/Properties70".
    for (const fbxfile::Element& child : element.children)
        if (child.name == "P")
            visit(child, where);
        else
            forEachPropertyRecord(child, where + "/" + child.name, visit);
}

// The first four properties are name, type, label and flags, so their number is asserted before
// they are indexed. A failed ASSERT leaves only this function, and the walk goes on to the next
// record.
void expectKnownRecord(const fbxfile::Element& record, bool binary)
{
    ASSERT_GE(record.properties.size(), 4u);
    const std::string name = record.properties[0].toString();
    SCOPED_TRACE(name);
    const auto found = knownProperties().find(name);
    ASSERT_NE(found, knownProperties().end()) << "a property that the sample files do not show";
    const PropertyRecord& known = found->second;
    EXPECT_EQ(record.properties[1].toString(), known.type);
    EXPECT_EQ(record.properties[2].toString(), known.label);
    EXPECT_EQ(record.properties[3].toString(), known.flags);
    // The count must match exactly, because a surplus value is as much a departure from the
    // samples as a missing one. It also ensures that the loop below covers just the values.
    ASSERT_EQ(record.properties.size(), 4 + known.count);
    if (!binary) // The text format does not tell the kinds of numbers apart.
        return;
    for (size_t i = 4; i < record.properties.size(); ++i)
        EXPECT_EQ(record.properties[i].kind, known.value) << "value " << i - 4;
}

TEST(FbxWriter, WritesEveryPropertyRecordAsOtherExportersDo)
{
    const osg::ref_ptr<osg::Node> skinned = osgDB::readRefNodeFile("/usr/share/assimp/models/FBX/huesitos.fbx");
    ASSERT_TRUE(skinned);
    static float metre = 1.0f;
    // The built scene brings materials, a texture and several transforms; the skinned sample
    // brings what a rigged model adds. Each is written under all six option strings.
    for (const osg::ref_ptr<osg::Node>& scene : {makeScene(), skinned}) {
        for (const char* options : {"", "Embedded", "FBX-ExportVersion FBX201100", "FBX-ExportVersion FBX201400",
                                    "FBX-ExportVersion FBX201900 UseFbxRoot", "FBX-ASCII Embedded"}) {
            SCOPED_TRACE(options);
            test::TemporaryDirectory directory;
            const std::string path = (directory / "scene.fbx").string();
            const osg::ref_ptr<osgDB::Options> writeOptions = new osgDB::Options(options);
            writeOptions->setPluginData("FBX-AssetUnitMeter", &metre);
            ASSERT_TRUE(osgDB::writeNodeFile(*scene, path, writeOptions.get()));
            std::ifstream in(path, std::ios::binary);
            // The extra parentheses around the first iterator keep the line from being parsed as
            // the declaration of a function.
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const fbxfile::File file = fbxfile::readFile(bytes);
            std::set<std::string> seen;
            // The path goes into the trace, so a failure tells which element holds the record as
            // well as the property's name.
            forEachPropertyRecord(file.top, "", [&](const fbxfile::Element& record, const std::string& where) {
                SCOPED_TRACE(where);
                expectKnownRecord(record, file.binary);
                // An assertion that failed in expectKnownRecord does not stop this lambda, so a
                // record without properties can still arrive here and must not be indexed.
                seen.insert(record.properties.empty() ? "" : record.properties[0].toString());
            });
            // Guards against a walk that visits nothing, which would pass without a single
            // comparison. The three names stand for global settings, materials and models.
            EXPECT_TRUE(seen.count("UnitScaleFactor") && seen.count("DiffuseColor") && seen.count("Lcl Rotation"));
        }
    }
}

} // namespace

namespace {

// Makes one triangle of the first three vertices. The geometry takes a reference to the array, so
// a caller may pass a newly made one. The type is the base osg::Array to let the tests supply
// kinds that the writer refuses.
osg::ref_ptr<osg::Geometry> makeTriangles(osg::Array* vertices)
{
    osg::ref_ptr geometry = new osg::Geometry;
    geometry->setVertexArray(vertices);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
    return geometry;
}

// Wraps the geometry in a geode and returns the plugin's own result, so that callers can check the
// message as well as success. The bytes are set on failure too. The geode holds a counted
// reference for the length of the call, so the caller must keep the geometry in a ref_ptr of its
// own.
osgDB::ReaderWriter::WriteResult writeToString(osg::Geometry& geometry, std::string& bytes)
{
    osg::ref_ptr geode = new osg::Geode;
    geode->addDrawable(&geometry);
    std::ostringstream out;
    const auto result = osgDB::Registry::instance()->getReaderWriterForExtension("fbx")->writeNode(*geode, out);
    bytes = out.str();
    return result;
}

/// The vertices of the geometries that the file holds, each with its normal, in the order read.
std::vector<std::pair<osg::Vec3, osg::Vec3>> readNormals(const std::string& bytes)
{
    std::istringstream in(bytes);
    auto back = osgDB::Registry::instance()->getReaderWriterForExtension("fbx")->readNode(in, nullptr);
    // ASSERT cannot be used in a function that returns a value, so a failed read is recorded here,
    // the traversal is skipped below and the result is empty.
    EXPECT_TRUE(back.validNode());
    struct Normals : osg::NodeVisitor {
        Normals() : NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Drawable& drawable) override
        {
            const osg::Geometry* read = drawable.asGeometry();
            const auto* positions = dynamic_cast<const osg::Vec3Array*>(read->getVertexArray());
            const auto* normals = dynamic_cast<const osg::Vec3Array*>(read->getNormalArray());
            // Each geometry read back must have both arrays as Vec3Array. The loop then takes the
            // normal at the same index as the position, so it expects one normal for each vertex.
            ASSERT_TRUE(positions && normals);
            for (unsigned i = 0; i < positions->size(); ++i)
                vertices.emplace_back((*positions)[i], (*normals)[i]);
        }
        std::vector<std::pair<osg::Vec3, osg::Vec3>> vertices;
    } normals;
    if (back.validNode())
        back.getNode()->accept(normals);
    return normals.vertices;
}

// Vertex 0 is used by both primitive sets, whose normals differ. It must come back with (0, 0, 1)
// from the first set, while vertices 3 and 4, used only by the second, get (1, 0, 0).
TEST(FbxWriter, GivesEachPrimitiveSetItsNormalAndEachVertexTheNormalItFirstHad)
{
    osg::ref_ptr vertices = new osg::Vec3Array;
    for (const osg::Vec3& point :
         {osg::Vec3(0, 0, 0), osg::Vec3(1, 0, 0), osg::Vec3(0, 1, 0), osg::Vec3(5, 0, 0), osg::Vec3(6, 0, 0)})
        vertices->push_back(point);
    osg::ref_ptr geometry = makeTriangles(vertices);
    osg::ref_ptr second = new osg::DrawElementsUByte(GL_TRIANGLES);
    for (GLubyte index : {0, 3, 4}) // Vertex 0 again, under the second normal.
        second->push_back(index);
    geometry->addPrimitiveSet(second);
    // One normal for each primitive set, in the order the sets were added: the first belongs to
    // the triangle from makeTriangles, the second to the indexed one.
    osg::ref_ptr normalsOfSets = new osg::Vec3Array;
    normalsOfSets->push_back({0, 0, 1});
    normalsOfSets->push_back({1, 0, 0});
    geometry->setNormalArray(normalsOfSets, osg::Array::BIND_PER_PRIMITIVE_SET);

    std::string bytes;
    ASSERT_TRUE(writeToString(*geometry, bytes).success());
    // The x coordinate is enough to tell the normals apart. Vertices 0 and 2 share x = 0 and the
    // same expected normal, so five points give four keys.
    std::map<float, osg::Vec3> byX;
    for (const auto& [position, normal] : readNormals(bytes))
        byX[position.x()] = normal;
    const std::map<float, osg::Vec3> expected = {
        {0.f, {0, 0, 1}}, {1.f, {0, 0, 1}}, {5.f, {1, 0, 0}}, {6.f, {1, 0, 0}}};
    EXPECT_EQ(byX, expected);
}

// One geometry of the geode has normals and the other none: the first keeps its own.
TEST(FbxWriter, WritesTheNormalsOfTheGeometriesThatHaveThem)
{
    const auto triangleAt = [](float x, bool withNormals) {
        osg::ref_ptr vertices = new osg::Vec3Array;
        for (const osg::Vec3& point : {osg::Vec3(x, 0, 0), osg::Vec3(x + 1, 0, 0), osg::Vec3(x, 1, 0)})
            vertices->push_back(point);
        osg::ref_ptr geometry = makeTriangles(vertices);
        if (withNormals) {
            osg::ref_ptr normals = new osg::Vec3Array;
            // The triangle lies in the plane z = 0 and faces (0, 0, 1). None of these normals
            // matches that, and all three differ, so normals that were recomputed or swapped would
            // show.
            for (const osg::Vec3& normal : {osg::Vec3(1, 0, 0), osg::Vec3(0, 1, 0), osg::Vec3(0, 0, -1)})
                normals->push_back(normal);
            geometry->setNormalArray(normals, osg::Array::BIND_PER_VERTEX);
        }
        return geometry;
    };
    osg::ref_ptr geode = new osg::Geode;
    geode->addDrawable(triangleAt(0, true));
    // Placed 5 units away so that its vertices, at x = 5 and 6, can be told from those of the
    // first triangle, at 0 and 1.
    geode->addDrawable(triangleAt(5, false));
    std::ostringstream out;
    ASSERT_TRUE(osgDB::Registry::instance()->getReaderWriterForExtension("fbx")->writeNode(*geode, out).success());
    std::map<osg::Vec3, osg::Vec3> byPosition;
    // Keeps the first triangle only. The second must still come back with some normals, since
    // readNormals asserts them for each geometry, but their values are not compared.
    for (const auto& [position, normal] : readNormals(out.str()))
        if (position.x() < 2)
            byPosition[position] = normal;
    const std::map<osg::Vec3, osg::Vec3> expected = {
        {{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}}};
    EXPECT_EQ(byPosition, expected);
}

TEST(FbxWriter, RefusesArraysOfKindsItCannotWrite)
{
    struct Case {
        const char* what;
        // Replaces one array of an otherwise writable triangle by a kind that the writer must
        // refuse.
        std::function<void(osg::Geometry&)> spoil;
        const char* message;
    };
    const Case cases[] = {
        {"vertices of two", [](osg::Geometry& g) { g.setVertexArray(new osg::Vec2Array(3)); },
         "Vertex array is not Vec3 or Vec3d. Not implemented"},
        {"normals of four",
         [](osg::Geometry& g) { g.setNormalArray(new osg::Vec4Array(3), osg::Array::BIND_PER_VERTEX); },
         "Normal array is not Vec3 or Vec3d. Not implemented"},
        {"texture coordinates of three",
         [](osg::Geometry& g) { g.setTexCoordArray(0, new osg::Vec3Array(3), osg::Array::BIND_PER_VERTEX); },
         "Texture coords array is not Vec2 or Vec2d. Not implemented"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new triangle for each case, so that only one array is wrong at a time and the message
        // can be tied to it.
        osg::ref_ptr geometry = makeTriangles(new osg::Vec3Array(3));
        c.spoil(*geometry);
        std::string bytes;
        const auto result = writeToString(*geometry, bytes);
        EXPECT_FALSE(result.success());
        // The message is compared word for word, so a change of wording in the writer has to be
        // made in the table too.
        EXPECT_EQ(result.message(), c.message);
    }
    // The counterpart to the refusals: the double kinds named in the messages are accepted for all
    // three arrays at once.
    osg::ref_ptr doubles = makeTriangles(new osg::Vec3dArray(3));
    doubles->setNormalArray(new osg::Vec3dArray(3), osg::Array::BIND_PER_VERTEX);
    doubles->setTexCoordArray(0, new osg::Vec2dArray(3), osg::Array::BIND_PER_VERTEX);
    std::string bytes;
    EXPECT_TRUE(writeToString(*doubles, bytes).success()) << "double precision is written";
}

} // namespace
