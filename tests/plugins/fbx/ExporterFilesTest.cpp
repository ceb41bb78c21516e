/*
 * Reads small FBX files, mostly written here as text in the shape that exporters give them, and
 * checks the scene graph that the plugin builds. Builder functions return the file's bytes with
 * the part under test filled in. Files without outside pictures go through readBytes from memory;
 * those that name pictures are written to a temporary folder, because the search for a picture
 * depends on where the model lies. Results are taken from vertices, animation channels, materials
 * and texture images, and from the warnings caught while reading. The surface test turns its text
 * into the binary format first, since its limits are measured against the compressed size.
 */
#include "plugins/fbx/SceneWalk.h"
#include "plugins/fbx/format/Format.h"
#include "support/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Image>
#include <osg/LightSource>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/Notify>
#include <osg/Texture2D>
#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/MorphGeometry>
#include <osgDB/FileNameUtils>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using test::findNamed;
using test::update;
using testing::HasSubstr;
using testing::Not;

osgDB::ReaderWriter& fbxPlugin()
{
    osgDB::ReaderWriter* plugin = osgDB::Registry::instance()->getReaderWriterForExtension("fbx");
    EXPECT_TRUE(plugin);
    return *plugin;
}

// Reads from memory with no options, so the reader has no file name or folder to go by. A failed
// read is recorded here but still returns null, which is why the callers assert the root before
// they use it.
osg::ref_ptr<osg::Node> readBytes(const std::string& bytes)
{
    std::istringstream stream(bytes);
    osgDB::ReaderWriter::ReadResult result = fbxPlugin().readNode(stream, nullptr);
    EXPECT_TRUE(result.validNode()) << result.message();
    return result.getNode();
}

/// A file of the text format, its header included.
std::string textFile(const std::string& body)
{
    return "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\n" + body;
}

/// Every vertex of every geometry, placed by the transforms above it.
std::vector<osg::Vec3d> worldVertices(osg::Node& root)
{
    // Vertices are kept in the order of the traversal and of each vertex array, so a test with one
    // triangle can compare them by index. Arrays other than Vec3Array add nothing.
    struct Collect : osg::NodeVisitor {
        Collect() : NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Drawable& drawable) override
        {
            const osg::Matrixd toWorld = osg::computeLocalToWorld(getNodePath());
            if (const auto* vertices = dynamic_cast<const osg::Vec3Array*>(drawable.asGeometry()->getVertexArray()))
                for (const osg::Vec3& vertex : *vertices)
                    found.push_back(osg::Vec3d(vertex) * toWorld);
        }
        std::vector<osg::Vec3d> found;
    } collect;
    root.accept(collect);
    return collect.found;
}

/// The osg::notify lines written while it lives.
class Warnings {
public:
    // The handler and level in force are saved before the body replaces them. The reference in
    // former_ also keeps the old handler alive while OSG no longer holds it.
    Warnings() : former_(osg::getNotifyHandler()), level_(osg::getNotifyLevel())
    {
        // Set explicitly, so that warnings arrive even where the environment asks for a quieter
        // level, and lesser notices stay out of the compared text.
        osg::setNotifyLevel(osg::WARN);
        osg::setNotifyHandler(handler_.get());
    }
    ~Warnings()
    {
        osg::setNotifyHandler(former_.get());
        osg::setNotifyLevel(level_);
    }
    // A copy would put the former handler back when it was destroyed, while the first object was
    // still collecting.
    Warnings(const Warnings&) = delete;
    Warnings& operator=(const Warnings&) = delete;

    // Text from all reads in the object's lifetime is joined, so a test that wants the warnings of
    // one read makes a new object for it.
    const std::string& text() const { return handler_->text; }

private:
    struct Handler : osg::NotifyHandler {
        void notify(osg::NotifySeverity, const char* message) override { text += message; }
        std::string text;
    };
    osg::ref_ptr<Handler> handler_ = new Handler;
    osg::ref_ptr<osg::NotifyHandler> former_;
    osg::NotifySeverity level_;
};

// Rotation order 6 turns (1, 0, 0) into the direction of the rotation's values; a node that has no pre- or
// post-rotation has zero vectors there, which turn nothing.
TEST(FbxExporterFiles, RotationOrderSixWithoutPreOrPostRotationTurnsOnlyByItsRotation)
{
    struct Case {
        const char* rotation;
        osg::Matrixd expected;
    };
    // The rotation is a direction here, not three angles, and its length does not count: "0,2,0"
    // turns x onto y, a quarter turn about z, where angles would give two degrees about y. "0,0,0"
    // has no direction and must leave the model as it is.
    const Case cases[] = {
        {"0,2,0", osg::Matrixd::rotate(osg::Vec3d(1, 0, 0), osg::Vec3d(0, 1, 0))},
        {"0,0,-3", osg::Matrixd::rotate(osg::Vec3d(1, 0, 0), osg::Vec3d(0, 0, -1))},
        {"0,0,0", osg::Matrixd()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        // The last corner of a polygon is stored as its bitwise complement, so -3 is corner 2 and
        // ends the triangle. Connections name the child first and then the parent, with 0 for the
        // root of the scene.
        const osg::ref_ptr<osg::Node> root = readBytes(textFile(std::string(R"(Objects:  {
	Model: 100, "Model::Turned", "Mesh" {
		Properties70:  {
			P: "RotationActive", "bool", "", "",1
			P: "RotationOrder", "enum", "", "",6
			P: "Lcl Rotation", "Lcl Rotation", "", "A",)") +
                                                                c.rotation + R"(
		}
	}
	Geometry: 200, "Geometry::Turned", "Mesh" {
		Vertices: *9 {
			a: 1,0,0, 0,1,0, 0,0,1
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
	}
}
Connections:  {
	C: "OO",100,0
	C: "OO",200,100
}
)"));
        ASSERT_TRUE(root);
        const std::vector<osg::Vec3d> vertices = worldVertices(*root);
        ASSERT_EQ(vertices.size(), 3u);
        // These are the three unit vectors. A rotation leaves just its own axis in place, so a
        // wrong one shows in at least two of the corners.
        const osg::Vec3d corners[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (size_t i = 0; i < 3; ++i) {
            const osg::Vec3d expected = corners[i] * c.expected;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(vertices[i][k], expected[k], 1e-6) << "vertex " << i;
        }
    }
}

/// A triangle whose one blend shape raises its third corner to z = 1 while the weight goes from 0 to 100 in the
/// take's first second; the take's span is given by `stackSpan` and `globalSpan`.
std::string morphFile(const std::string& stackSpan, const std::string& globalSpan)
{
    // The links run from the curve (403) through its curve node (402) to the channel (301), and
    // from there through the blend shape (300) to the mesh (200). The shape lists offsets for
    // chosen control points: index 2 with 0,0,1 takes the corner at (0,1,0) to (0,1,1). Times are
    // in units of 46186158000 a second, which puts the keys at 1 s, 2 s and 5 s.
    return textFile(R"(GlobalSettings:  {
	Properties70:  {
)" + globalSpan + R"(
	}
}
Objects:  {
	Model: 100, "Model::Blob", "Mesh" {
	}
	Geometry: 200, "Geometry::Blob", "Mesh" {
		Vertices: *9 {
			a: 0,0,0,1,0,0,0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
	}
	Deformer: 300, "Deformer::Blend", "BlendShape" {
	}
	Deformer: 301, "SubDeformer::Grow", "BlendShapeChannel" {
		DeformPercent: 0
	}
	Geometry: 302, "Geometry::Tall", "Shape" {
		Indexes: *1 {
			a: 2
		}
		Vertices: *3 {
			a: 0,0,1
		}
	}
	AnimationStack: 400, "AnimStack::Grow", "" {
		Properties70:  {
)" + stackSpan + R"(
		}
	}
	AnimationLayer: 401, "AnimLayer::Base", "" {
	}
	AnimationCurveNode: 402, "AnimCurveNode::DeformPercent", "" {
		Properties70:  {
			P: "d|DeformPercent", "Number", "", "A",0
		}
	}
	AnimationCurve: 403, "AnimCurve::", "" {
		KeyTime: *3 {
			a: 46186158000,92372316000,230930790000
		}
		KeyValueFloat: *3 {
			a: 0,100,50
		}
	}
}
Connections:  {
	C: "OO",100,0
	C: "OO",200,100
	C: "OO",300,200
	C: "OO",301,300
	C: "OO",302,301
	C: "OO",401,400
	C: "OO",402,401
	C: "OP",402,301, "DeformPercent"
	C: "OP",403,402, "d|DeformPercent"
}
)");
}

// A take's span is its LocalStart and LocalStop, else its reference span, else the file's time span, for the weights
// of blend shapes as for transforms: here always 1 s to 4 s, so that the weight's keys at 1 s and 2 s are inside it and
// the one at 5 s is not.
TEST(FbxExporterFiles, MorphWeightsFollowTheSameSpanAsTransforms)
{
    const std::string second = "46186158000";
    const std::string fourSeconds = "184744632000";
    // Writes one time property as a line for a Properties70 block, indented to fit the take's
    // block; in the global settings the extra tab does no harm.
    const auto time = [](const char* name, const std::string& value) {
        return std::string("\t\t\tP: \"") + name + "\", \"KTime\", \"Time\", \"\"," + value + "\n";
    };
    struct Case {
        const char* what;
        std::string stackSpan, globalSpan;
    };
    // Each case gives the same span, 1 s to 4 s, at one place and leaves it out at the others, so
    // a reader that skipped that place would keep other keys or start them at another time.
    const Case cases[] = {
        {"the take's own span", time("LocalStart", second) + time("LocalStop", fourSeconds), ""},
        {"the reference span", time("ReferenceStart", second) + time("ReferenceStop", fourSeconds), ""},
        {"the file's span", "", time("TimeSpanStart", second) + time("TimeSpanStop", fourSeconds)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const osg::ref_ptr<osg::Node> root = readBytes(morphFile(c.stackSpan, c.globalSpan));
        ASSERT_TRUE(root);
        auto* manager = dynamic_cast<osgAnimation::BasicAnimationManager*>(root->getUpdateCallback());
        ASSERT_TRUE(manager);
        ASSERT_EQ(manager->getAnimationList().size(), 1u);
        osgAnimation::Animation& grow = *manager->getAnimationList().front();
        ASSERT_EQ(grow.getChannels().size(), 1u);
        auto* weights = dynamic_cast<osgAnimation::FloatLinearChannel*>(grow.getChannels().front().get());
        ASSERT_TRUE(weights);
        const auto& keys = *weights->getSamplerTyped()->getKeyframeContainerTyped();
        // The key at 5 s lies outside the span and is dropped. The others are counted from the
        // span's start, so 1 s and 2 s become 0 and 1, and the file's 100 percent becomes a weight
        // of 1.
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_DOUBLE_EQ(keys[0].getTime(), 0.0);
        EXPECT_DOUBLE_EQ(keys[1].getTime(), 1.0);
        EXPECT_FLOAT_EQ(keys[1].getValue(), 1.0f);

        manager->playAnimation(&grow);
        // The first update plays the take at its start and the second moves it on half a second.
        // The weight is then halfway between 0 and 1, and the third corner at half its height, z =
        // 0.5.
        update(*root, 0.0);
        update(*root, 0.5);
        osg::Geode* geode = findNamed<osg::Geode>(*root, "Blob");
        ASSERT_TRUE(geode);
        // The morph leaves its result in the geometry's own vertex array, which is why the raised
        // corner can be read there after the updates.
        const auto* vertices =
            dynamic_cast<const osg::Vec3Array*>(geode->getDrawable(0)->asGeometry()->getVertexArray());
        ASSERT_TRUE(vertices);
        EXPECT_NEAR((*vertices)[2].z(), 0.5f, 1e-3f);
    }
}

/// A model translated by the curves of X and Y, given as (seconds, value) pairs in the file's order, in a take of 0 s
/// to 2 s; its translation's Z is 7.
std::string translatedModel(const std::vector<std::pair<int, float>>& x, const std::vector<std::pair<int, float>>& y)
{
    // Writes a curve as two parallel arrays, times and values, without sorting or merging the
    // pairs, since the order in the file is part of what is tested.
    const auto curve = [](int id, const std::vector<std::pair<int, float>>& keys) {
        std::string times, values;
        for (const auto& [seconds, value] : keys) {
            // The product needs 64 bits: a single second is already more than a 32-bit integer
            // holds.
            times += (times.empty() ? "" : ",") + std::to_string(int64_t{46186158000} * seconds);
            values += (values.empty() ? "" : ",") + std::to_string(value);
        }
        const std::string count = std::to_string(keys.size());
        return "\tAnimationCurve: " + std::to_string(id) + ", \"AnimCurve::\", \"\" {\n\t\tKeyTime: *" + count +
               " {\n\t\t\ta: " + times + "\n\t\t}\n\t\tKeyValueFloat: *" + count + " {\n\t\t\ta: " + values +
               "\n\t\t}\n\t}\n";
    };
    // Both curves hang on one curve node, which drives the model's translation. No curve is given
    // for Z, so the 7 in each expected key can come only from the model's own property.
    return textFile(R"(Objects:  {
	Model: 100, "Model::Mover", "Null" {
		Properties70:  {
			P: "Lcl Translation", "Lcl Translation", "", "A",0,0,7
		}
	}
	AnimationStack: 400, "AnimStack::Move", "" {
		Properties70:  {
			P: "LocalStart", "KTime", "Time", "",0
			P: "LocalStop", "KTime", "Time", "",92372316000
		}
	}
	AnimationLayer: 401, "AnimLayer::Base", "" {
	}
	AnimationCurveNode: 402, "AnimCurveNode::T", "" {
		Properties70:  {
			P: "d|X", "Number", "", "A",0
			P: "d|Y", "Number", "", "A",0
		}
	}
)" + curve(403, x) + curve(404, y) +
                    R"(}
Connections:  {
	C: "OO",100,0
	C: "OO",401,400
	C: "OO",402,401
	C: "OP",402,100, "Lcl Translation"
	C: "OP",403,402, "d|X"
	C: "OP",404,402, "d|Y"
}
)");
}

// The axes of a translation share one set of key times: an axis without a key at a time takes the value of its next
// key, or of its last. Keys out of order are put in order, and of two keys at one time the later in the file counts.
TEST(FbxExporterFiles, TranslationAxesMeetOnTheTimesOfAllTheirKeys)
{
    using Keys = std::vector<std::pair<int, float>>;
    struct Case {
        const char* what;
        Keys x, y;
        std::vector<std::pair<double, osg::Vec3f>> expected;
    };
    // In "an axis that ends early" the times are 0, 1 and 2. At 1, X has no key and takes its next
    // one, 12, and not the 11 that lies between its neighbours; at 2, Y is past its last key and
    // stays at 2. In "two keys at one time" X keeps 13 over 11 and Y keeps 6 over 5, and that 6
    // also serves at time 0, where Y has no key.
    const Case cases[] = {
        {"keys at other times",
         {{0, 10}, {1, 11}, {2, 12}},
         {{1, 5}},
         {{0, {10, 5, 7}}, {1, {11, 5, 7}}, {2, {12, 5, 7}}}},
        {"an axis that ends early",
         {{0, 10}, {2, 12}},
         {{0, 1}, {1, 2}},
         {{0, {10, 1, 7}}, {1, {12, 2, 7}}, {2, {12, 2, 7}}}},
        {"keys out of order",
         {{2, 12}, {0, 10}, {1, 11}},
         {{1, 5}, {0, 4}},
         {{0, {10, 4, 7}}, {1, {11, 5, 7}}, {2, {12, 5, 7}}}},
        {"two keys at one time", {{0, 10}, {1, 11}, {1, 13}}, {{1, 5}, {1, 6}}, {{0, {10, 6, 7}}, {1, {13, 6, 7}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const osg::ref_ptr<osg::Node> root = readBytes(translatedModel(c.x, c.y));
        ASSERT_TRUE(root);
        auto* manager = dynamic_cast<osgAnimation::BasicAnimationManager*>(root->getUpdateCallback());
        ASSERT_TRUE(manager);
        ASSERT_EQ(manager->getAnimationList().size(), 1u);
        const osgAnimation::ChannelList& channels = manager->getAnimationList().front()->getChannels();
        // The three axes come out as one channel of vectors, which is why they need common key
        // times.
        ASSERT_EQ(channels.size(), 1u);
        auto* translate = dynamic_cast<osgAnimation::Vec3LinearChannel*>(channels.front().get());
        ASSERT_TRUE(translate);
        EXPECT_EQ(translate->getName(), "translate");
        const auto& keys = *translate->getSamplerTyped()->getKeyframeContainerTyped();
        // Collected first and compared whole, so that a failure shows the full list of keys. The
        // comparison is exact, as small whole numbers have no rounding in a float.
        std::vector<std::pair<double, osg::Vec3f>> found;
        for (const auto& key : keys)
            found.emplace_back(key.getTime(), key.getValue());
        EXPECT_EQ(found, c.expected);
    }
}

// Finds the material on the state set of the geode's first drawable. The reference points into the
// scene, so the root must outlive it. A geode that is missing or has no state is recorded as a
// failure; a state without a material just gives a default one.
const osg::Material& materialOf(osg::Node& root, const std::string& geodeName)
{
    osg::Geode* geode = findNamed<osg::Geode>(root, geodeName);
    // Something valid to return after a failure, since the fatal assertions of GoogleTest cannot
    // be used in a function that returns a value.
    static const osg::ref_ptr<osg::Material> none = new osg::Material;
    if (!geode || !geode->getDrawable(0)->getStateSet()) {
        ADD_FAILURE() << geodeName << " has no state";
        return *none;
    }
    const auto* material = dynamic_cast<const osg::Material*>(
        geode->getDrawable(0)->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL));
    return material ? *material : *none;
}

// Exporters write one property template per class of an object type, Lambert before Phong and camera before light:
// each object takes the defaults of its own class, and a material is Lambert or Phong by its own ShadingModel.
TEST(FbxExporterFiles, ObjectsTakeTheDefaultsOfTheirOwnClass)
{
    const std::string triangle = R"(
		Vertices: *9 {
			a: 0,0,0,1,0,0,0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		})";
    // In both object types the template that comes first is the wrong one for one of the objects.
    // The shiny material writes its model as "phong" where the template says "Phong", so case must
    // not matter, and it overrides the specular colour alone: diffuse and exponent have to come
    // from its template. The lamp gives no colour of its own.
    const osg::ref_ptr<osg::Node> root = readBytes(textFile(R"(Definitions:  {
	ObjectType: "Material" {
		Count: 2
		PropertyTemplate: "FbxSurfaceLambert" {
			Properties70:  {
				P: "ShadingModel", "KString", "", "", "Lambert"
				P: "DiffuseColor", "Color", "", "A",0.8,0.8,0.8
			}
		}
		PropertyTemplate: "FbxSurfacePhong" {
			Properties70:  {
				P: "ShadingModel", "KString", "", "", "Phong"
				P: "DiffuseColor", "Color", "", "A",0.5,0.5,0.5
				P: "SpecularColor", "Color", "", "A",0.25,0.25,0.25
				P: "ShininessExponent", "Number", "", "A",8
			}
		}
	}
	ObjectType: "NodeAttribute" {
		PropertyTemplate: "FbxCamera" {
			Properties70:  {
				P: "Color", "ColorRGB", "Color", "",0.8,0.8,0.8
			}
		}
		PropertyTemplate: "FbxLight" {
			Properties70:  {
				P: "Color", "Color", "", "A",0,1,0
			}
		}
	}
}
Objects:  {
	Model: 100, "Model::Shiny", "Mesh" {
	}
	Geometry: 200, "Geometry::Shiny", "Mesh" {)" + triangle +
                                                            R"(
	}
	Material: 300, "Material::Shiny", "" {
		ShadingModel: "phong"
		Properties70:  {
			P: "SpecularColor", "Color", "", "A",1,0,0
		}
	}
	Model: 101, "Model::Matte", "Mesh" {
	}
	Geometry: 201, "Geometry::Matte", "Mesh" {)" + triangle +
                                                            R"(
	}
	Material: 301, "Material::Matte", "" {
		ShadingModel: "lambert"
	}
	Model: 500, "Model::Lamp", "Light" {
	}
	NodeAttribute: 501, "NodeAttribute::Lamp", "Light" {
		Properties70:  {
			P: "LightType", "enum", "", "",0
		}
	}
}
Connections:  {
	C: "OO",100,0
	C: "OO",200,100
	C: "OO",300,100
	C: "OO",101,0
	C: "OO",201,101
	C: "OO",301,101
	C: "OO",500,0
	C: "OO",501,500
}
)"));
    ASSERT_TRUE(root);
    const osg::Material& shiny = materialOf(*root, "Shiny");
    EXPECT_EQ(shiny.getSpecular(osg::Material::FRONT), osg::Vec4(1, 0, 0, 1)) << "its own specular colour";
    // The exponent of 8 is expected as 64 * 3 / 5 = 38.4, so the reader converts the value to
    // OSG's range and does not copy it.
    EXPECT_FLOAT_EQ(shiny.getShininess(osg::Material::FRONT), 64.0f * 3 / 5) << "the Phong template's exponent of 8";
    EXPECT_EQ(shiny.getDiffuse(osg::Material::FRONT), osg::Vec4(0.5f, 0.5f, 0.5f, 1)) << "the Phong template's";

    const osg::Material& matte = materialOf(*root, "Matte");
    EXPECT_EQ(matte.getDiffuse(osg::Material::FRONT), osg::Vec4(0.8f, 0.8f, 0.8f, 1)) << "the Lambert template's";
    // The Lambert template has no specular colour, so the material must keep OSG's default and not
    // pick up the 0.25 of the Phong template.
    EXPECT_EQ(matte.getSpecular(osg::Material::FRONT),
              osg::ref_ptr(new osg::Material)->getSpecular(osg::Material::FRONT));

    // Gathers the lights in the order met. The pointers are borrowed from the scene, which root
    // keeps alive until the end of the test.
    struct Lights : osg::NodeVisitor {
        Lights() : NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::LightSource& source) override { found.push_back(source.getLight()); }
        std::vector<const osg::Light*> found;
    } lights;
    root->accept(lights);
    ASSERT_EQ(lights.found.size(), 1u);
    EXPECT_EQ(lights.found[0]->getDiffuse(), osg::Vec4(0, 1, 0, 1)) << "the light template's colour, not the camera's";
}

/// The standard Base64 alphabet, padded: what exporters write.
std::string base64(const std::string& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Takes three bytes at a time as a group of 24 bits, with zeros for bytes that are not there,
    // and writes it as four letters of 6 bits each, the highest first.
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - i);
        unsigned group = 0;
        for (size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // A group of n bytes fills n + 1 letters and the rest is padding. The single byte 0xFF
        // gives the group 0xFF0000, whose first two letters are '/' and 'w', so the text is
        // "/w==".
        for (size_t k = 0; k < 4; ++k)
            text += k <= count ? alphabet[group >> (18 - 6 * k) & 63] : '=';
    }
    return text;
}

// Exporters cut an embedded image into several strings and pad each on its own; others cut the text anywhere.
/// A triangle with a material whose diffuse texture has these lines; given a clip's content lines, the texture
/// plays that clip.
std::string texturedTriangle(const std::string& textureLines, const std::string& clipContent = "")
{
    // The clip and the connection that ties it to the texture appear together or not at all, so
    // the file has neither a loose clip nor a link to a missing object.
    const std::string clip = clipContent.empty() ? "" : "\tVideo: 500, \"Video::Paper\", \"Clip\" {\n" + clipContent + "\t}\n";
    const std::string clipConnection = clipContent.empty() ? "" : "\tC: \"OO\",500,400\n";
    // The texture is linked to a property of the material, "DiffuseColor", and not to the material
    // as a whole; the other links here join object to object.
    return textFile(R"(Objects:  {
	Model: 100, "Model::Paper", "Mesh" {
	}
	Geometry: 200, "Geometry::Paper", "Mesh" {
		Vertices: *9 {
			a: 0,0,0,1,0,0,0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
	}
	Material: 300, "Material::Paper", "" {
		ShadingModel: "lambert"
	}
	Texture: 400, "Texture::Paper", "" {
)" + textureLines + "\t}\n" + clip + R"(}
Connections:  {
	C: "OO",100,0
	C: "OO",200,100
	C: "OO",300,100
	C: "OP",400,300, "DiffuseColor"
)" + clipConnection + "}\n");
}

/// The two names by which a texture gives its picture.
std::string textureNames(const std::string& fileName, const std::string& relativeName)
{
    return "\t\tFileName: \"" + fileName + "\"\n\t\tRelativeFilename: \"" + relativeName + "\"\n";
}

TEST(FbxExporterFiles, ImagesEmbeddedInSeveralStringsAreWhole)
{
    osg::ref_ptr image = new osg::Image;
    image->allocateImage(5, 3, 1, GL_RGB, GL_UNSIGNED_BYTE);
    // The picture has 5 * 3 * 3 = 45 bytes. Multiples of 17 taken modulo 256 differ for all of
    // them, so a lost or shifted byte shows in the comparison.
    for (unsigned i = 0; i < image->getTotalSizeInBytes(); ++i)
        image->data()[i] = static_cast<unsigned char>(i * 17);
    std::ostringstream png;
    ASSERT_TRUE(osgDB::Registry::instance()->getReaderWriterForExtension("png")->writeImage(*image, png).success());
    const std::string bytes = png.str();

    struct Case {
        const char* what;
        std::vector<std::string> strings;
    };
    std::vector<std::string> padded, cut;
    // Ten bytes are three groups and one byte over, so a full string has 16 letters, the last two
    // of them padding. Decoding the joined text as one would meet padding in the middle.
    for (size_t at = 0; at < bytes.size(); at += 10) // Not a multiple of three: every string ends in padding.
        padded.push_back(base64(bytes.substr(at, 10)));
    const std::string whole = base64(bytes);
    // Seven is not a multiple of four, so the cuts fall inside groups of four letters, and a
    // string decoded on its own would lose bits at its ends.
    for (size_t at = 0; at < whole.size(); at += 7)
        cut.push_back(whole.substr(at, 7));
    const Case cases[] = {{"each string padded", padded}, {"the text cut anywhere", cut}, {"one string", {whole}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The strings follow as a list, each but the last with a comma after it.
        std::string content = "\t\tContent: ,\n";
        for (size_t i = 0; i < c.strings.size(); ++i)
            content += "\t\t\"" + c.strings[i] + (i + 1 < c.strings.size() ? "\",\n" : "\"\n");
        // The file name leads nowhere, so the picture can come only from the embedded content.
        const osg::ref_ptr<osg::Node> root =
            readBytes(texturedTriangle("\t\tFileName: \"C:/absent/paper.png\"\n", content));
        ASSERT_TRUE(root);
        osg::Geode* geode = findNamed<osg::Geode>(*root, "Paper");
        ASSERT_TRUE(geode && geode->getDrawable(0)->getStateSet());
        const auto* texture = dynamic_cast<const osg::Texture2D*>(
            geode->getDrawable(0)->getStateSet()->getTextureAttribute(0, osg::StateAttribute::TEXTURE));
        ASSERT_TRUE(texture && texture->getImage());
        const osg::Image& read = *texture->getImage();
        ASSERT_EQ(read.s(), 5);
        ASSERT_EQ(read.t(), 3);
        ASSERT_EQ(read.getTotalSizeInBytes(), image->getTotalSizeInBytes());
        // PNG loses nothing, so the decoded pixels must equal the first ones byte for byte.
        EXPECT_TRUE(std::equal(read.data(), read.data() + read.getTotalSizeInBytes(), image->data()));
    }
}

/// A grid of count by count control points in the plane z = 0, order 4 both ways, each knot span asking for 16 parts.
/// The points are at their place in the grid, or all at the origin.
std::string denseSurface(int id, const std::string& name, bool patch, int count, bool atOrigin)
{
    std::string points, knots = "0,0,0";
    // U runs fastest. A NURBS point has a fourth number, its weight of 1; a patch point has just
    // three coordinates.
    for (int v = 0; v < count; ++v)
        for (int u = 0; u < count; ++u)
            points += (points.empty() ? "" : ",") + std::to_string(atOrigin ? 0 : u) + "," +
                      std::to_string(atOrigin ? 0 : v) + ",0" + (patch ? "" : ",1");
    // The first and last knots stand four times, as order 4 needs for a surface that reaches its
    // outermost points. The total is 3 + (count - 2) + 3 = count + 4: for 64 points 68 knots, with
    // 61 spans between the values 0 and 61.
    for (int i = 0; i <= count - 3; ++i)
        knots += "," + std::to_string(i);
    knots += "," + std::to_string(count - 3) + "," + std::to_string(count - 3) + "," + std::to_string(count - 3);
    const std::string size = std::to_string(count);
    const std::string kind = patch ? "Patch" : "NurbsSurface";
    std::string text = "\tModel: " + std::to_string(id) + ", \"Model::" + name + "\", \"" + kind + "\" {\n\t}\n";
    text += "\tGeometry: " + std::to_string(id + 100) + ", \"Geometry::" + name + "\", \"" + kind + "\" {\n";
    text += patch ? "\t\tPatchType: \"BSpline\", \"BSpline\"\n" : "\t\tNurbsSurfaceOrder: 4,4\n";
    text += "\t\tDimensions: " + size + "," + size + "\n\t\tStep: 16,16\n";
    text += "\t\tPoints: *" + std::to_string(count * count * (patch ? 3 : 4)) + " {\n\t\t\ta: " + points + "\n\t\t}\n";
    if (!patch)
        for (const char* direction : {"U", "V"})
            text += std::string("\t\tKnotVector") + direction + ": *" + std::to_string(count + 4) +
                    " {\n\t\t\ta: " + knots + "\n\t\t}\n";
    text += "\t}\n";
    // The connections are returned in the same text as the objects. binaryFileOf tells them apart
    // by their start, a single tab and "C: ", so that form must stay in step with the check there.
    text += "\tC: \"OO\"," + std::to_string(id) + ",0\n\tC: \"OO\"," + std::to_string(id + 100) + "," +
            std::to_string(id) + "\n";
    return text;
}

/// The surfaces and a triangle named Base, in a binary file with compressed arrays.
std::string binaryFileOf(const std::string& surfaces)
{
    // The base mesh uses the ids 1 and 2, so surfaces must be given others; denseSurface takes the
    // given id and the one 100 above it.
    std::string objects = R"(	Model: 1, "Model::Base", "Mesh" {
	}
	Geometry: 2, "Geometry::Base", "Mesh" {
		Vertices: *9 {
			a: 0,0,0,1,0,0,0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
	}
)";
    std::string connections = "\tC: \"OO\",1,0\n\tC: \"OO\",2,1\n";
    std::istringstream lines(surfaces);
    // Sorts the lines into the two sections. Lines inside an object may not begin with one tab and
    // "C: ", or they would land among the connections.
    for (std::string line; std::getline(lines, line);)
        (line.rfind("\tC: ", 0) == 0 ? connections : objects) += line + "\n";
    // The file is put together as text, parsed, and written again in binary form, so the text
    // builders serve for both formats.
    return fbxfile::writeBinary(
        fbxfile::readText(textFile("Objects:  {\n" + objects + "}\nConnections:  {\n" + connections + "}\n")));
}

// Surfaces of a few kilobytes that ask for 16 parts per knot span would tessellate into millions of vertices: the
// surfaces of a file share a budget in proportion to its size, are tessellated more coarsely or left out with a
// warning, and the rest of the file is read.
TEST(FbxExporterFiles, SurfacesStayWithinABudgetInProportionToTheFile)
{
    std::string dense;
    // Six NURBS surfaces and two patches, so both kinds draw on the same budget. Their ids are 10
    // to 17, and those of their geometries 110 to 117.
    for (int i = 0; i < 8; ++i)
        dense += denseSurface(10 + i, "Surface" + std::to_string(i), i >= 6, 64, false);
    const std::string bytes = binaryFileOf(dense);
    ASSERT_LT(bytes.size(), 100000u) << "the arrays compress";
    // Also collects the warnings of the second read below; the surfaces have different names
    // there, so the messages cannot be confused.
    Warnings warnings;
    const osg::ref_ptr<osg::Node> root = readBytes(bytes);
    ASSERT_TRUE(root);
    EXPECT_TRUE(findNamed<osg::Geode>(*root, "Base")) << "the reader goes on";
    size_t vertices = 0;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "Surface" + std::to_string(i);
        SCOPED_TRACE(name);
        osg::Geode* geode = findNamed<osg::Geode>(*root, name);
        ASSERT_TRUE(geode) << "each surface gets its share";
        // The control points run from 0 to 63 on both axes. A surface that saved vertices by
        // leaving out some of its spans would come out smaller.
        const osg::BoundingBox box = geode->getBoundingBox();
        EXPECT_NEAR(box.xMax() - box.xMin(), 63.0f, 1e-3f) << "coarser, the surface still covers its extent";
        EXPECT_NEAR(box.yMax() - box.yMin(), 63.0f, 1e-3f);
        vertices += geode->getDrawable(0)->asGeometry()->getVertexArray()->getNumElements();
        EXPECT_THAT(warnings.text(), HasSubstr("The surface " + name + " is tessellated more coarsely"));
    }
    // Six triangle corners per quad of the grid; the file asks for about 977 by 977 points a surface.
    EXPECT_LE(vertices / 6, 16 * bytes.size()) << "at most 16 grid points per byte of the file";
    EXPECT_GE(vertices / 6, bytes.size()) << "but no fewer than one";

    // 256 by 256 points that compress to a few bytes ask for too many vertices even at one part per span.
    const std::string flat = binaryFileOf(denseSurface(10, "Flat", false, 256, true));
    ASSERT_LT(flat.size(), 8000u);
    const osg::ref_ptr<osg::Node> withFlat = readBytes(flat);
    ASSERT_TRUE(withFlat);
    EXPECT_TRUE(findNamed<osg::Geode>(*withFlat, "Base"));
    // The node stays as a group without the geode, so whatever else refers to the model still
    // finds it.
    EXPECT_TRUE(findNamed<osg::Group>(*withFlat, "Flat")) << "the surface keeps its node";
    EXPECT_FALSE(findNamed<osg::Geode>(*withFlat, "Flat"));
    EXPECT_THAT(warnings.text(), HasSubstr("The surface Flat needs more vertices than a file of this size may make"));
}

/// The sizes of the pictures on the texture units of the scene's geometries, in the order met.
std::vector<std::pair<int, int>> pictureSizes(osg::Node& root)
{
    struct Pictures : osg::NodeVisitor {
        Pictures() : NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Drawable& drawable) override
        {
            // Looks at the state of the drawables themselves, not of the nodes above them. A unit
            // without a texture, or a texture without an image, adds no entry, so an empty result
            // means that no picture was read. A picture shared by several geometries appears once
            // for each.
            if (const osg::StateSet* stateSet = drawable.getStateSet())
                for (unsigned unit = 0; unit < stateSet->getTextureAttributeList().size(); ++unit)
                    if (const osg::StateAttribute* texture =
                            stateSet->getTextureAttribute(unit, osg::StateAttribute::TEXTURE))
                        if (const osg::Image* image = texture->asTexture()->getImage(0))
                            sizes.emplace_back(image->s(), image->t());
        }
        std::vector<std::pair<int, int>> sizes;
    } pictures;
    root.accept(pictures);
    return pictures.sizes;
}

void writePicture(const std::filesystem::path& path, int width, int height)
{
    osg::ref_ptr image = new osg::Image;
    image->allocateImage(width, height, 1, GL_RGB, GL_UNSIGNED_BYTE);
    // The content does not matter, because the tests tell pictures apart by their sizes.
    std::fill(image->data(), image->data() + image->getTotalSizeInBytes(), 90);
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(osgDB::writeImageFile(*image, path.string()));
}

/// Pictures kept apart from the disk, as a package keeps them: what it lacks it leaves to others.
class Shelf : public osgDB::ReadFileCallback {
public:
    osgDB::ReaderWriter::ReadResult readImage(const std::string& fileName, const osgDB::Options*) override
    {
        // The name must match exactly as the reader asks for it, so a test stores a picture under
        // the full path at which it should be found.
        const auto found = pictures.find(fileName);
        // Says that the picture is not here, which is different from an error: the reader may go
        // on to its next place without a reason to report.
        if (found == pictures.end())
            return osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED;
        return found->second.get();
    }
    std::map<std::string, osg::ref_ptr<osg::Image>> pictures;
};

// A model from another machine keeps paths that do not exist here; its pictures are found by their names beside it,
// on disk or in the package that the read options reach, once the stored paths have failed, and a picture that is
// nowhere costs one warning that names it.
TEST(FbxExporterFiles, TexturesStoredElsewhereAreFoundBesideTheModel)
{
    struct Case {
        const char* what;
        std::string fileName, relativeName;
    };
    // Every case ends in paper.png, behind either kind of slash. A back slash is an ordinary
    // character in a path outside Windows, so the reader has to cut the name out itself. The last
    // case gives no file name and leaves just the relative one to go by.
    const Case cases[] = {
        {"a drive path with back slashes", R"(D:\projects\models\OBJ\paper.png)",
         R"(D:\projects\models\OBJ\paper.png)"},
        {"a drive path with forward slashes", "C:/Users/someone/paper.png", "../../Users/someone/paper.png"},
        {"a network share", R"(\\server\share\maps\paper.png)", R"(\\server\share\maps\paper.png)"},
        {"an absolute path of another machine", "/home/someone/textures/paper.png", "/home/someone/textures/paper.png"},
        {"a missing sub-folder", "maps/paper.png", "maps/paper.png"},
        {"the relative name alone", "", R"(E:\elsewhere\paper.png)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TemporaryDirectory directory;
        const std::filesystem::path model = directory / "model.fbx";
        // The temporary stream is closed at the end of this statement, so the whole model is on
        // disk before it is read.
        std::ofstream(model, std::ios::binary) << texturedTriangle(textureNames(c.fileName, c.relativeName));
        const osg::ref_ptr<Shelf> shelf = new Shelf;
        const osg::ref_ptr<osgDB::Options> throughShelf = new osgDB::Options;
        throughShelf->setReadFileCallback(shelf.get());
        const std::vector<const osgDB::Options*> ways = {nullptr, throughShelf.get()};
        // At this point the picture is neither on disk nor on the shelf. Each way of reading has
        // its own Warnings, so the exact comparison also proves that there is one message and no
        // more.
        for (const osgDB::Options* options : ways) {
            Warnings warnings;
            const osg::ref_ptr<osg::Node> root = osgDB::readRefNodeFile(model.string(), options);
            ASSERT_TRUE(root);
            EXPECT_TRUE(pictureSizes(*root).empty());
            // The message shows the file name and falls back to the relative name where there is
            // none.
            const std::string shown = c.fileName.empty() ? c.relativeName : c.fileName;
            EXPECT_EQ(warnings.text(), "Cannot read texture \"" + shown +
                                           "\": neither at its stored paths nor as \"paper.png\" in \"" +
                                           directory.path().string() + "\"\n");
        }
        // The shelf and the disk now hold pictures of one path but of different sizes, 4 by 2 and
        // 5 by 3. The size found therefore tells which of them the reader used: the disk without
        // options, the shelf with them.
        shelf->pictures[(directory / "paper.png").string()] = new osg::Image;
        shelf->pictures[(directory / "paper.png").string()]->allocateImage(4, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
        writePicture(directory / "paper.png", 5, 3);
        for (const auto& [options, size] :
             {std::pair<const osgDB::Options*, std::pair<int, int>>{nullptr, {5, 3}}, {throughShelf.get(), {4, 2}}}) {
            Warnings warnings;
            const osg::ref_ptr<osg::Node> root = osgDB::readRefNodeFile(model.string(), options);
            ASSERT_TRUE(root);
            EXPECT_EQ(pictureSizes(*root), (std::vector<std::pair<int, int>>{size}));
            EXPECT_EQ(warnings.text(), "");
        }
    }
}

// A picture that a package holds but cannot read is named with the reason.
TEST(FbxExporterFiles, APictureThatDoesNotReadIsNamedWithTheReason)
{
    struct Damaged : osgDB::ReadFileCallback {
        osgDB::ReaderWriter::ReadResult readImage(const std::string& fileName, const osgDB::Options*) override
        {
            // Fails for that name in any folder, so the stored path and the place beside the model
            // both give a reason. Other names are passed over as not held.
            if (osgDB::getSimpleFileName(fileName) == "paper.png")
                return osgDB::ReaderWriter::ReadResult("the entry is damaged");
            return osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED;
        }
    };
    test::TemporaryDirectory directory;
    const std::filesystem::path model = directory / "model.fbx";
    // Both names of the texture are the same path, and the expected warning gives the reason for
    // it once, followed by the one for the path beside the model.
    std::ofstream(model, std::ios::binary) << texturedTriangle(textureNames("C:/elsewhere/paper.png", "C:/elsewhere/paper.png"));
    const osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
    options->setReadFileCallback(new Damaged);
    Warnings warnings;
    const osg::ref_ptr<osg::Node> root = osgDB::readRefNodeFile(model.string(), options.get());
    ASSERT_TRUE(root);
    EXPECT_TRUE(pictureSizes(*root).empty());
    EXPECT_EQ(warnings.text(),
              "Cannot read texture \"C:/elsewhere/paper.png\": neither at its stored paths nor as \"paper.png\" in \"" +
                  directory.path().string() + "\"; C:/elsewhere/paper.png: the entry is damaged; " +
                  (directory / "paper.png").string() + ": the entry is damaged\n");
}

// The stored paths come first: a picture at the relative path wins over one of the same name beside the model.
TEST(FbxExporterFiles, TexturesAtTheirStoredPathsComeFirst)
{
    test::TemporaryDirectory directory;
    writePicture(directory / "paper.png", 5, 3);
    // The drive path does not exist here, but the relative one does. The size 4 by 2 shows that it
    // was taken, and 5 by 3 would mean that the reader looked beside the model too early.
    writePicture(directory / "maps/paper.png", 4, 2);
    const std::filesystem::path model = directory / "model.fbx";
    std::ofstream(model, std::ios::binary) << texturedTriangle(textureNames("C:/elsewhere/paper.png", "maps/paper.png"));
    const osg::ref_ptr<osg::Node> root = osgDB::readRefNodeFile(model.string());
    ASSERT_TRUE(root);
    EXPECT_EQ(pictureSizes(*root), (std::vector<std::pair<int, int>>{{4, 2}}));
}

// A sample written on Windows keeps absolute paths of a drive that is not here.
TEST(FbxExporterFiles, TheSpiderFindsItsPicturesBesideIt)
{
    const std::filesystem::path samples = "/usr/share/assimp/models";
    const char* pictures[] = {"SpiderTex.jpg", "drkwood2.jpg", "engineflare1.jpg", "wal67ar_small.jpg"};
    test::TemporaryDirectory directory;
    // Copied without its pictures, so the first read must fail to find them and the second, after
    // they are copied too, must succeed.
    std::filesystem::copy_file(samples / "FBX/spider.fbx", directory / "spider.fbx");
    {
        // The block ends the first collection before the second begins, so the messages about
        // missing pictures do not reach the later checks.
        Warnings warnings;
        const osg::ref_ptr<osg::Node> root = osgDB::readRefNodeFile((directory / "spider.fbx").string());
        ASSERT_TRUE(root);
        EXPECT_TRUE(pictureSizes(*root).empty());
        for (const char* picture : pictures)
            EXPECT_THAT(warnings.text(), HasSubstr(std::string("as \"") + picture + "\" in"));
        // The places are tried quietly: the one warning for a texture replaces the errors that OSG
        // would print for each attempt.
        EXPECT_THAT(warnings.text(), Not(HasSubstr("Error reading file")));
    }
    std::vector<std::pair<int, int>> expected;
    for (const char* picture : pictures) {
        std::filesystem::copy_file(samples / "OBJ" / picture, directory / picture);
        // The expected sizes are read from the samples themselves, so the test holds no numbers of
        // its own for them.
        const osg::ref_ptr<osg::Image> image = osgDB::readRefImageFile((samples / "OBJ" / picture).string());
        ASSERT_TRUE(image);
        expected.emplace_back(image->s(), image->t());
    }
    Warnings warnings;
    const osg::ref_ptr<osg::Node> root = osgDB::readRefNodeFile((directory / "spider.fbx").string());
    ASSERT_TRUE(root);
    std::vector<std::pair<int, int>> found = pictureSizes(*root);
    // The scene lists a picture once for each geometry that uses it, in the order of traversal.
    // Both lists are sorted and freed of duplicates, so what is compared is the set of sizes; two
    // pictures of equal size count as one on either side.
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_THAT(warnings.text(), Not(HasSubstr("texture")));
    EXPECT_THAT(warnings.text(), Not(HasSubstr("Error reading file")));
}

} // namespace
