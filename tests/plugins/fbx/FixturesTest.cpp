/*
 * Loads FBX scenes through osgDB's fbx reader and checks the scene graph that comes back: state
 * sets, animation channels, morphs, lights, cameras, tessellated surfaces, axes, shared geodes and
 * skins. Scenes come from fixture files by path, or from text that a test edits in memory and
 * hands over as a stream. Lookup helpers fetch nodes, takes and channels by name, and the tests
 * assert on the result before using it. Animation tests play a take first and then run update
 * traversals at chosen times, since uniforms, matrices and vertices change during the update.
 */
#include "plugins/fbx/SceneWalk.h"
#include "support/Files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <osg/CameraView>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LightModel>
#include <osg/LightSource>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/TexMat>
#include <osg/ValueObject>
#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/Bone>
#include <osgAnimation/Channel>
#include <osgAnimation/CubicBezier>
#include <osgAnimation/MorphGeometry>
#include <osgAnimation/RigGeometry>
#include <osgAnimation/Skeleton>
#include <osgAnimation/UpdateMatrixTransform>
#include <osgDB/ReadFile>
#include <osgDB/Registry>

#include <map>
#include <optional>
#include <sstream>

namespace {

using test::findNamed;
using test::update;
using testing::ElementsAre;
using testing::FloatNear;

// Missing text is recorded as a failure that names it, and npos is returned. The result serves as
// an insertion point, so the message tells which marker the fixture lacks.
size_t find(const std::string& text, const std::string& what)
{
    const size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    return at;
}

std::string fixture(const std::string& name)
{
    return (test::sourceDir() / "tests/plugins/fbx/fixtures" / name).string();
}

// The caller picks T to match the type the value is expected to have. A failed lookup names the
// key and gives a value-initialised T, so the remaining checks of the test still run.
template <typename T>
T userValue(const osg::StateSet& stateSet, const std::string& key)
{
    T value{};
    EXPECT_TRUE(stateSet.getUserValue(key, value)) << key;
    return value;
}

// Relies on the animation manager being the update callback set directly on the root that the
// reader returned, not one nested behind another callback.
osgAnimation::BasicAnimationManager& managerOf(osg::Node& root)
{
    auto* manager = dynamic_cast<osgAnimation::BasicAnimationManager*>(root.getUpdateCallback());
    EXPECT_TRUE(manager);
    return *manager;
}

// Returns a pointer that the manager's list keeps alive, or null when no take has the name;
// callers assert on it before use.
osgAnimation::Animation* take(osgAnimation::BasicAnimationManager& manager, const std::string& name)
{
    for (const auto& animation : manager.getAnimationList())
        if (animation->getName() == name)
            return animation.get();
    return nullptr;
}

// Target and name must both match, because the target is the animated object and the name is the
// property on it: "Quad" with "translate" in one take, "Quad" with "rotateZ" in another. Null
// means that the take doesn't animate the property.
osgAnimation::Channel* channel(osgAnimation::Animation& animation, const std::string& target, const std::string& name)
{
    for (const auto& channel : animation.getChannels())
        if (channel->getTargetName() == target && channel->getName() == name)
            return channel.get();
    return nullptr;
}

// SetUp runs before each test, so playing a take in one test doesn't carry over into another. A
// fatal failure in SetUp keeps the test body from running, which lets the tests use root and geode
// without checking them again.
class LayeredFixture : public testing::Test {
protected:
    void SetUp() override
    {
        root = osgDB::readRefNodeFile(fixture("layered.fbx"));
        ASSERT_TRUE(root);
        geode = findNamed<osg::Geode>(*root, "Quad");
        ASSERT_TRUE(geode);
        // The mesh is split by material, one drawable for each of its two quads. The tests address
        // them by index: 0 is the layered, textured one and 1 the plain one.
        ASSERT_EQ(geode->getNumDrawables(), 2u);
    }

    osg::StateSet& stateSetOf(unsigned i) { return *geode->getDrawable(i)->getStateSet(); }

    // Holds the loaded graph alive; geode below is a plain pointer into it and is valid only as
    // long as this reference.
    osg::ref_ptr<osg::Node> root;
    osg::Geode* geode = nullptr;
};

TEST_F(LayeredFixture, DescribesEveryTextureUnitForTheShaders)
{
    osg::StateSet& layered = stateSetOf(0);
    // One row per texture unit, in unit order, with the values expected under the keys that start
    // with "texunit<n>|".
    struct Unit {
        const char* type;
        const char* typeExt;
        int layer;
        float alpha;
        const char* blendMode;
    };
    // Layers of the diffuse texture first, then the opacity texture's own mask before the texture itself.
    const Unit units[] = {
        {"Diffuse", "", 0, 1.0f, "Additive"},
        {"Diffuse", "", 1, 0.5f, "Overlay"},
        {"Opacity", "mask", 0, 1.0f, "Normal"},
        {"Opacity", "", 0, 0.75f, "Modulate"},
    };
    for (unsigned unit = 0; unit < 4; ++unit) {
        SCOPED_TRACE(unit);
        const std::string key = "texunit" + std::to_string(unit) + "|";
        EXPECT_EQ(userValue<std::string>(layered, key + "type"), units[unit].type);
        // Read without userValue, because a unit may have no type_ext at all. The string then
        // stays empty and equals the "" in the table instead of failing on the missing key.
        std::string typeExt;
        layered.getUserValue(key + "type_ext", typeExt);
        EXPECT_EQ(typeExt, units[unit].typeExt);
        EXPECT_EQ(userValue<int>(layered, key + "layer"), units[unit].layer);
        EXPECT_FLOAT_EQ(userValue<float>(layered, key + "alpha"), units[unit].alpha);
        EXPECT_EQ(userValue<std::string>(layered, key + "blend_mode"), units[unit].blendMode);
        EXPECT_TRUE(layered.getTextureAttribute(unit, osg::StateAttribute::TEXTURE)) << "embedded image decoded";
    }
    EXPECT_FLOAT_EQ(userValue<float>(layered, "mat|Reflection|factor"), 0.25f);
    EXPECT_FLOAT_EQ(userValue<float>(stateSetOf(1), "mat|Reflection|factor"), 1.0f);
    EXPECT_EQ(stateSetOf(1).getTextureAttributeList().size(), 0u);

    // Units naming "UVMap", "default" and no set all read the mesh's one UV set.
    const auto& geometry = *geode->getDrawable(0)->asGeometry();
    // The square's corners are (0,0), (1,0), (1,1) and (0,1). Split into triangles 0,1,2 and 0,2,3
    // without an index, they give six entries, with corners 0 and 2 repeated.
    for (unsigned unit = 0; unit < 4; ++unit) {
        const auto* uvs = dynamic_cast<const osg::Vec2Array*>(geometry.getTexCoordArray(unit));
        ASSERT_TRUE(uvs) << unit;
        EXPECT_THAT(*uvs, ElementsAre(osg::Vec2(0, 0), osg::Vec2(1, 0), osg::Vec2(1, 1), osg::Vec2(0, 0),
                                      osg::Vec2(1, 1), osg::Vec2(0, 1)));
    }
    // Compares the array pointers, not their contents, so two equal copies would fail here.
    EXPECT_EQ(geometry.getTexCoordArray(3), geometry.getTexCoordArray(2)) << "units of one set share an array";
    // The texture's scaling arrives as a texture matrix on its own unit: the second diffuse layer
    // repeats twice in U and V.
    const auto* scale = dynamic_cast<const osg::TexMat*>(layered.getTextureAttribute(1, osg::StateAttribute::TEXMAT));
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->getMatrix().getScale(), osg::Vec3d(2, 2, 1));
}

TEST_F(LayeredFixture, ReadsMaterialsPerPolygon)
{
    // Drawable names count from 1 although the drawables themselves are indexed from 0.
    EXPECT_EQ(geode->getDrawable(0)->getName(), "Quad 1");
    EXPECT_EQ(geode->getDrawable(1)->getName(), "Quad 2");
    const auto* layered = dynamic_cast<const osg::Material*>(stateSetOf(0).getAttribute(osg::StateAttribute::MATERIAL));
    const auto* plain = dynamic_cast<const osg::Material*>(stateSetOf(1).getAttribute(osg::StateAttribute::MATERIAL));
    ASSERT_TRUE(layered && plain);
    // A textured transparent colour of 0.5 grey sets the opacity, whatever the transparency factor says.
    EXPECT_FLOAT_EQ(layered->getDiffuse(osg::Material::FRONT).a(), 0.5f);
    // The bin must follow from the material's alpha of 0.5, because blended geometry has to be
    // drawn after the opaque geometry behind it.
    EXPECT_EQ(stateSetOf(0).getRenderingHint(), osg::StateSet::TRANSPARENT_BIN);
    EXPECT_EQ(plain->getDiffuse(osg::Material::FRONT), osg::Vec4(0, 0, 1, 1));
    // One quad as two unindexed triangles: 2 * 3 = 6 vertices. Twelve would mean that the other
    // material's quad had been drawn here too.
    EXPECT_EQ(geode->getDrawable(0)->asGeometry()->getVertexArray()->getNumElements(), 6u);
}

TEST_F(LayeredFixture, GivesEachTakeItsAnimation)
{
    auto& manager = managerOf(*root);
    ASSERT_EQ(manager.getAnimationList().size(), 2u);
    osgAnimation::Animation* walk = take(manager, "Walk");
    osgAnimation::Animation* run = take(manager, "Run");
    ASSERT_TRUE(walk && run);

    // Cubic keys hold the inner control points of their segment; Y keeps the property's value.
    using CubicVec3 = osgAnimation::TemplateChannel<osgAnimation::TemplateSampler<
        osgAnimation::TemplateCubicBezierInterpolator<osg::Vec3f, osgAnimation::Vec3CubicBezier>>>;
    // The cast succeeds only for this exact interpolator type, so it also proves that the curve
    // was kept cubic and not reduced to linear keys.
    auto* translate = dynamic_cast<CubicVec3*>(channel(*walk, "Quad", "translate"));
    ASSERT_TRUE(translate);
    const auto& keys = *translate->getSamplerTyped()->getKeyframeContainerTyped();
    ASSERT_EQ(keys.size(), 2u);
    // osgAnimation takes both inner points of a segment from the key that starts it: "in" is
    // weighted by 3t(1-t)² and "out" by 3t²(1-t). The first key therefore carries the whole shape
    // of this two-key curve.
    EXPECT_FLOAT_EQ(keys[0].getValue().getControlPointIn().x(), 2.0f);
    EXPECT_FLOAT_EQ(keys[0].getValue().getControlPointOut().x(), 0.0f);
    EXPECT_FLOAT_EQ(keys[1].getValue().getPosition().x(), 2.0f);
    EXPECT_FLOAT_EQ(keys[1].getValue().getPosition().y(), 5.0f);

    // A constant key inside the take makes a step channel; the key before the take is dropped.
    auto* rotate = dynamic_cast<osgAnimation::FloatStepChannel*>(channel(*run, "Quad", "rotateZ"));
    ASSERT_TRUE(rotate);
    const auto& angles = *rotate->getSamplerTyped()->getKeyframeContainerTyped();
    // Both the dropped key and the step type depend on the take's range, so the count is checked
    // before the remaining key is read. Its angle is expected in radians, a quarter turn being
    // π/2.
    ASSERT_EQ(angles.size(), 1u);
    EXPECT_DOUBLE_EQ(angles[0].getTime(), 0.5);
    EXPECT_NEAR(angles[0].getValue(), osg::PI_2, 1e-6);

    // The diffuse alpha follows the transparency inverted: 0.25 and 1.5 give 0.75 and 0.5.
    auto* diffuse =
        dynamic_cast<osgAnimation::Vec4LinearChannel*>(channel(*walk, "Quad_uniform_Diffuse0", "uniform_Diffuse0"));
    ASSERT_TRUE(diffuse);
    const auto& colours = *diffuse->getSamplerTyped()->getKeyframeContainerTyped();
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[0].getValue(), osg::Vec4(0.2f, 1, 1, 0.75f));
    EXPECT_EQ(colours[1].getValue(), osg::Vec4(0.8f, 1, 1, 0.5f));
    EXPECT_TRUE(channel(*walk, "Quad_uniform_Visibility0", "uniform_Visibility0"));
    EXPECT_TRUE(channel(*walk, "Quad_uniform_Visibility1", "uniform_Visibility1"));
}

TEST_F(LayeredFixture, AnimatedUniformsStartStillAndFollowTheTake)
{
    osg::StateSet& layered = stateSetOf(0);
    osg::Uniform* diffuse = layered.getUniform("nq_MaterialDiffuse");
    osg::Uniform* visibility = stateSetOf(1).getUniform("nq_Visibility");
    ASSERT_TRUE(diffuse && visibility);
    // This drawable's material is opaque, with an alpha of 1, but its visibility is animated and
    // drops to 0.5 below. It has to be in the transparent bin from the start, since the bin isn't
    // changed while a take plays.
    EXPECT_EQ(stateSetOf(1).getRenderingHint(), osg::StateSet::TRANSPARENT_BIN);
    osg::Vec4 colour;
    float visible = 0;
    // An update with no take playing must leave the uniforms at the values they were created with.
    // The colour differs from the take's first key, (0.2, 1, 1, 0.75), so a take that started by
    // itself would show.
    update(*root, 0.0);
    diffuse->get(colour);
    visibility->get(visible);
    EXPECT_EQ(colour, osg::Vec4(1, 1, 1, 0.5f)) << "the static colour before a take plays";
    EXPECT_FLOAT_EQ(visible, 1.0f);

    auto& manager = managerOf(*root);
    // The manager starts a take at the time of its last update, here 0.0, so the update at 0.5
    // samples the take half a second in.
    manager.playAnimation(take(manager, "Walk"));
    update(*root, 0.0);
    update(*root, 0.5);
    diffuse->get(colour);
    visibility->get(visible);
    // Half a second is halfway between the two linear keys: red is (0.2 + 0.8) / 2 = 0.5 and alpha
    // is (0.75 + 0.5) / 2 = 0.625. The tolerance covers rounding in the interpolation.
    EXPECT_THAT(
        std::vector<float>(colour.ptr(), colour.ptr() + 4),
        ElementsAre(FloatNear(0.5f, 1e-4f), FloatNear(1, 1e-4f), FloatNear(1, 1e-4f), FloatNear(0.625f, 1e-4f)));
    EXPECT_NEAR(visible, 0.5f, 1e-4f);
    auto* quad = findNamed<osg::MatrixTransform>(*root, "Quad");
    ASSERT_TRUE(quad);
    // Y has the same value throughout the take, so it is checked closely. X follows the cubic
    // curve, and the loose bound only proves that it has left its start.
    EXPECT_NEAR(quad->getMatrix().getTrans().y(), 5.0, 1e-5);
    EXPECT_GT(quad->getMatrix().getTrans().x(), 0.1);
}

TEST_F(LayeredFixture, NamesTheRootAndSetsTheAmbientLight)
{
    // The name is the full path given to the reader, not the bare file name.
    EXPECT_EQ(root->getName(), fixture("layered.fbx"));
    const auto* model =
        dynamic_cast<const osg::LightModel*>(root->getStateSet()->getAttribute(osg::StateAttribute::LIGHTMODEL));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->getName(), "GlobalSettings");
    EXPECT_EQ(model->getAmbientIntensity(), osg::Vec4(0.25f, 0.5f, 0.75f, 1.0f));
}

} // namespace

namespace {

// Collects matches depth first, parents before children. A node below several parents is listed
// once per path that leads to it, which the instancing test uses to recognise a shared geode. The
// pointers are valid while the caller keeps the root.
template <typename T>
std::vector<T*> findAll(osg::Node& root)
{
    struct Finder : osg::NodeVisitor {
        // A visitor built without a mode traverses nothing, so the mode is needed for traverse()
        // to descend at all. This one also enters children that a switch or a level of detail
        // would hide.
        Finder() : NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        // The visitor's overloads for more specific node types fall back to this one, so geodes,
        // lights and transforms all arrive here and the cast alone decides.
        void apply(osg::Node& node) override
        {
            if (auto* found = dynamic_cast<T*>(&node))
                all.push_back(found);
            // Runs after a match as well, so that matches nested below other matches are found.
            traverse(node);
        }
        std::vector<T*> all;
    } finder;
    root.accept(finder);
    return finder.all;
}

TEST(FbxMorphsAndLights, MorphTargetsFollowTheirWeightCurve)
{
    osg::ref_ptr<osg::Node> root = osgDB::readRefNodeFile(fixture("morph_lights.fbx"));
    ASSERT_TRUE(root);
    osg::Geode* geode = findNamed<osg::Geode>(*root, "Blob");
    ASSERT_TRUE(geode);
    auto* morph = dynamic_cast<osgAnimation::MorphGeometry*>(geode->getDrawable(0));
    ASSERT_TRUE(morph);
    ASSERT_EQ(morph->getMorphTargetList().size(), 1u);
    // A morph target stores complete positions, not offsets as the file does. The third vertex
    // stands at height 0 in the mesh, so the shape's offset of 1 puts it at height 1.
    const auto* tall = dynamic_cast<const osg::Vec3Array*>(morph->getMorphTarget(0).getGeometry()->getVertexArray());
    ASSERT_TRUE(tall);
    EXPECT_EQ((*tall)[2], osg::Vec3(0, 1, 1)) << "the shape's offset is added to the mesh";

    auto& manager = managerOf(*root);
    osgAnimation::Animation* grow = take(manager, "Grow");
    ASSERT_TRUE(grow);
    // The channel is named after the index of the morph target it weights and aims at the geode's
    // name.
    auto* weights = dynamic_cast<osgAnimation::FloatLinearChannel*>(channel(*grow, "Blob", "0"));
    ASSERT_TRUE(weights);
    EXPECT_EQ(weights->getSamplerTyped()->getKeyframeContainerTyped()->size(), 2u) << "a key after the take is dropped";

    manager.playAnimation(grow);
    update(*root, 0.0);
    update(*root, 0.5);
    // The update traversal writes the blended positions into the geometry's own vertex array. At
    // 0.5 the weight is one half, which lifts the third vertex from 0 to half of the target's
    // height of 1.
    const auto* vertices = dynamic_cast<const osg::Vec3Array*>(morph->getVertexArray());
    ASSERT_TRUE(vertices);
    EXPECT_NEAR((*vertices)[2].z(), 0.5f, 1e-3f);
}

TEST(FbxMorphsAndLights, ReadsLightsAndCameras)
{
    osg::ref_ptr<osg::Node> root = osgDB::readRefNodeFile(fixture("morph_lights.fbx"));
    ASSERT_TRUE(root);
    const auto lights = findAll<osg::LightSource>(*root);
    ASSERT_EQ(lights.size(), 2u);
    // findAll returns the lights in graph order, which is also the order in which the reader
    // numbers them; both the positions in this list and the light numbers depend on it.
    const osg::Light& spot = *lights[0]->getLight();
    const osg::Light& sun = *lights[1]->getLight();
    EXPECT_EQ(spot.getLightNum(), 0);
    EXPECT_EQ(sun.getLightNum(), 1);
    EXPECT_FLOAT_EQ(spot.getSpotCutoff(), 60.0f);
    // The expected exponent works out as (180 / 45 - 1) / 3 = (4 - 1) / 3 = 1.
    EXPECT_FLOAT_EQ(spot.getSpotExponent(), (180.0f / 45.0f - 1.0f) / 3.0f);
    EXPECT_EQ(spot.getDiffuse(), osg::Vec4(0.5f, 0.25f, 0, 1));
    // The fourth component tells the kinds apart: 1 makes a light with a place, here the origin of
    // its own node, and 0 makes a directional one.
    EXPECT_EQ(spot.getPosition(), osg::Vec4(0, 0, 0, 1));
    EXPECT_EQ(sun.getPosition(), osg::Vec4(0, 0, 0, 0));
    EXPECT_EQ(sun.getDirection(), osg::Vec3(0, 1, 0));

    const auto cameras = findAll<osg::CameraView>(*root);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_DOUBLE_EQ(cameras[0]->getFieldOfView(), 40.0);
    EXPECT_EQ(cameras[0]->getFieldOfViewMode(), osg::CameraView::VERTICAL);
    auto* eye = findNamed<osg::MatrixTransform>(*root, "Eye");
    ASSERT_TRUE(eye) << "a camera that is placed keeps its transform";
    EXPECT_EQ(eye->getMatrix().getTrans(), osg::Vec3d(0, 0, 10));
}

} // namespace

namespace {

TEST(FbxNurbs, SurfacesAreTessellatedOnTheirGrid)
{
    osg::ref_ptr<osg::Node> root = osgDB::readRefNodeFile(fixture("nurbs.fbx"));
    ASSERT_TRUE(root);
    osg::Geode* dome = findNamed<osg::Geode>(*root, "Dome");
    ASSERT_TRUE(dome);
    const auto* vertices = dynamic_cast<const osg::Vec3Array*>(dome->getDrawable(0)->asGeometry()->getVertexArray());
    ASSERT_TRUE(vertices);
    // Unindexed triangles again: 4 quads * 2 triangles * 3 vertices = 24.
    EXPECT_EQ(vertices->size(), 4u * 2 * 3) << "a knot span of two steps each way: four quads";
    // A quadratic Bezier patch raised by 1 at its centre control point stands 0.5² high in the middle.
    float highest = 0;
    for (const osg::Vec3& vertex : *vertices)
        highest = std::max(highest, vertex.z());
    EXPECT_FLOAT_EQ(highest, 0.25f);
    // The first point is the middle of the patch. The second is its far corner, which is only
    // there if the grid includes the end of the knot range in both directions.
    EXPECT_TRUE(std::count(vertices->begin(), vertices->end(), osg::Vec3(1, 1, 0.25f)) > 0);
    EXPECT_TRUE(std::count(vertices->begin(), vertices->end(), osg::Vec3(2, 2, 0)) > 0);
    EXPECT_TRUE(findNamed<osg::Group>(*root, "Cut")) << "a trimmed surface gives its node without geometry";
    // A geode is itself a group in newer OpenSceneGraph releases, so the search above could match
    // one. This check is what proves that no geometry was made.
    EXPECT_FALSE(findNamed<osg::Geode>(*root, "Cut"));

    // A bicubic Bezier patch raised by 1 at its four inner points stands (3/8 + 3/8)² high in the middle.
    osg::Geode* hill = findNamed<osg::Geode>(*root, "Hill");
    ASSERT_TRUE(hill);
    const auto* points = dynamic_cast<const osg::Vec3Array*>(hill->getDrawable(0)->asGeometry()->getVertexArray());
    ASSERT_TRUE(points);
    // The higher degree doesn't refine the grid: one knot span still gets two steps each way.
    EXPECT_EQ(points->size(), 4u * 2 * 3);
    // Halfway along, each of the two inner cubic weights is 3 * 0.5³ = 3/8, so the height is 0.75²
    // = 0.5625.
    EXPECT_TRUE(std::count(points->begin(), points->end(), osg::Vec3(1.5f, 1.5f, 0.5625f)) > 0);
    EXPECT_TRUE(std::count(points->begin(), points->end(), osg::Vec3(3, 3, 0)) > 0);
    EXPECT_FALSE(findNamed<osg::Geode>(*root, "Rope")) << "cardinal patches are not tessellated";
}

} // namespace

namespace {

/// Serves every image that is asked for from memory, as a package's archive does.
class ArchiveImages : public osgDB::ReadFileCallback {
public:
    osgDB::ReaderWriter::ReadResult readImage(const std::string& fileName, const osgDB::Options*) override
    {
        // Records names in the order of the requests, which lets a test check which images were
        // asked for and how often.
        asked.push_back(fileName);
        osg::ref_ptr image = new osg::Image;
        image->allocateImage(1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
        // The result takes its own reference, so the image outlives the local pointer.
        return image.get();
    }
    std::vector<std::string> asked;
};

TEST(FbxStreams, ModelsFromAStreamFindTheirTexturesThroughTheReadOptions)
{
    std::string text = test::readFile(fixture("layered.fbx"));
    // Without the embedded images, the textures must come from the files they name.
    for (size_t at; (at = text.find("\tVideo: ")) != std::string::npos;)
        text.erase(at, text.find("\t}\n", at) + 3 - at);
    osg::ref_ptr images = new ArchiveImages;
    osg::ref_ptr options = new osgDB::Options;
    options->setReadFileCallback(images.get());
    osgDB::ReaderWriter* reader = osgDB::Registry::instance()->getReaderWriterForExtension("fbx");
    ASSERT_TRUE(reader);
    std::istringstream stream(text);
    osgDB::ReaderWriter::ReadResult result = reader->readNode(stream, options.get());
    ASSERT_TRUE(result.validNode()) << result.message();
    // ElementsAre fixes number and order as well as names: four requests for the four texture
    // units, none repeated and none for the plain drawable.
    EXPECT_THAT(images->asked, ElementsAre("red.png", "green.png", "mask.png", "grey.png"));
    osg::Geode* geode = findNamed<osg::Geode>(*result.getNode(), "Quad");
    ASSERT_TRUE(geode);
    // Unit 3 is the last of the four, filled from the callback's image.
    EXPECT_TRUE(geode->getDrawable(0)->getStateSet()->getTextureAttribute(3, osg::StateAttribute::TEXTURE));
}

/// A stream is read from where it stands to its end, whatever kind of buffer it has.
TEST(FbxStreams, ReadFromTheirPositionToTheirEnd)
{
    const std::string bytes = test::readFile(fixture("morph_lights.fbx"));
    // Stands in front of the file's bytes in three of the streams, so a reader that rewinds to the
    // beginning would meet it instead of the FBX header.
    const std::string prefix = "not FBX";
    std::istringstream fromStart(bytes);
    std::istringstream afterPrefix(prefix + bytes);
    afterPrefix.seekg(static_cast<std::streamoff>(prefix.size()));
    // A stream open for both reading and writing keeps separate positions. Only the read position
    // is moved past the prefix; the write position stays at the end.
    std::stringstream written;
    written << prefix << bytes;
    written.seekg(static_cast<std::streamoff>(prefix.size()));
    // A plain istream over a string buffer: its type doesn't reveal that the data is in memory,
    // and ignore() moves past the prefix by reading instead of seeking.
    std::stringbuf bufferOnly(prefix + bytes);
    std::istream ofBuffer(&bufferOnly);
    ofBuffer.ignore(static_cast<std::streamsize>(prefix.size()));
    // Overrides none of the buffer's virtual functions, so seeking and asking for the position
    // fail as the base class defines them, and reading simply ends with the get area.
    struct Other : std::streambuf {
        explicit Other(std::string text) : text_(std::move(text))
        {
            // The get area points into text_, which is initialised before this body runs. The
            // object must stay where it is, since a copy or a move would leave the pointers aimed
            // at the old string.
            setg(text_.data(), text_.data(), text_.data() + text_.size());
        }
        std::string text_;
    } other(bytes);
    std::istream ofOther(&other);

    osgDB::ReaderWriter& reader = *osgDB::Registry::instance()->getReaderWriterForExtension("fbx");
    // The casts give the elements of the braced list one common type; with differing stream
    // pointer types the loop couldn't deduce it.
    for (std::istream* stream : {static_cast<std::istream*>(&fromStart), static_cast<std::istream*>(&afterPrefix),
                                 static_cast<std::istream*>(&written), &ofBuffer, &ofOther}) {
        osgDB::ReaderWriter::ReadResult result = reader.readNode(*stream, nullptr);
        ASSERT_TRUE(result.validNode()) << result.message();
        EXPECT_TRUE(findNamed<osg::Geode>(*result.getNode(), "Blob"));
        EXPECT_EQ(stream->peek(), std::char_traits<char>::eof()) << "the stream is read to its end";
    }
    // Starting halfway there is no file header, and the reader has to report a failure instead of
    // returning a partial scene.
    std::istringstream cut(bytes);
    cut.seekg(static_cast<std::streamoff>(bytes.size() / 2));
    EXPECT_FALSE(reader.readNode(cut, nullptr).validNode());
}

} // namespace

namespace {

// Feeds the text to the reader as a stream, with the option string in place of a file's read
// options. A failed read is recorded here and gives a null node, so callers still assert on the
// result. The returned reference keeps the node alive after the local ReadResult is gone.
osg::ref_ptr<osg::Node> readText(const std::string& text, const char* options)
{
    osg::ref_ptr readOptions = new osgDB::Options(options);
    std::istringstream stream(text);
    osgDB::ReaderWriter::ReadResult result =
        osgDB::Registry::instance()->getReaderWriterForExtension("fbx")->readNode(stream, readOptions.get());
    EXPECT_TRUE(result.validNode()) << result.message();
    return result.getNode();
}

// Gives the fixture's text with new axis settings. Axes are numbered 0, 1, 2 for X, Y, Z, so (2,
// 1, -1) is Z up with the front along negative Y.
std::string withAxes(int up, int front, int frontSign)
{
    std::string text = test::readFile(fixture("layered.fbx"));
    const auto set = [&](const std::string& name, int value) {
        // The key includes the closing quote of the name, so "FrontAxis" can't match the line of
        // "FrontAxisSign". The value runs from the key's last comma to the end of the line and is
        // replaced whole, whatever its length.
        const std::string key = "P: \"" + name + "\", \"int\", \"Integer\", \"\",";
        const size_t at = text.find(key) + key.size();
        text.replace(at, text.find('\n', at) - at, std::to_string(value));
    };
    set("UpAxis", up);
    set("FrontAxis", front);
    set("FrontAxisSign", frontSign);
    return text;
}

TEST(FbxAxes, ConvertsToTheSceneGraphsAxes)
{
    const osg::Matrixd zUpToYUp(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
    const osg::Matrixd yUpWithZUp(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
    // An empty conversion means that the returned root must not be a matrix transform at all,
    // which is stricter than expecting an identity matrix.
    struct Case {
        const char* what;
        std::string text;
        const char* options;
        std::optional<osg::Matrixd> conversion;
    };
    const Case cases[] = {
        {"reference axes", withAxes(1, 2, 1), "", std::nullopt},
        {"Z up", withAxes(2, 1, -1), "", zUpToYUp},
        {"reference axes, asked for Z up", withAxes(1, 2, 1), "ZUp", yUpWithZUp},
        {"other letter case is no option", withAxes(1, 2, 1), "zup UseFBXRoot", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        osg::ref_ptr<osg::Node> root = readText(c.text, c.options);
        ASSERT_TRUE(root);
        auto* transform = dynamic_cast<osg::MatrixTransform*>(root.get());
        EXPECT_EQ(transform != nullptr, c.conversion.has_value());
        if (transform && c.conversion) {
            EXPECT_EQ(transform->getMatrix(), *c.conversion);
        }
        // The light model must be on whichever node is returned, the plain root or the conversion
        // above it.
        EXPECT_TRUE(root->getStateSet()->getAttribute(osg::StateAttribute::LIGHTMODEL));
    }
}

TEST(FbxAxes, UseFbxRootPutsTheChildrenBelowTheConversionAndKeepsTheAnimation)
{
    osg::ref_ptr<osg::Node> root = readText(withAxes(2, 1, -1), "UseFbxRoot");
    auto* transform = dynamic_cast<osg::MatrixTransform*>(root.get());
    ASSERT_TRUE(transform);
    ASSERT_EQ(transform->getNumChildren(), 1u);
    EXPECT_EQ(transform->getChild(0)->getName(), "Quad");
    // The manager has to be on the node that the reader returns. If the scene's root were dropped
    // together with its callback, no take could be played.
    EXPECT_TRUE(dynamic_cast<osgAnimation::BasicAnimationManager*>(transform->getUpdateCallback()));
    EXPECT_EQ(transform->getStateSet()->getMode(GL_NORMALIZE), osg::StateAttribute::ON);

    osg::ref_ptr<osg::Node> kept = readText(withAxes(2, 1, -1), "");
    auto* group = dynamic_cast<osg::MatrixTransform*>(kept.get());
    ASSERT_TRUE(group && group->getNumChildren() == 1);
    // Here the conversion's only child is the scene's unnamed root, one level above "Quad"; with
    // the option that level is gone.
    EXPECT_EQ(group->getChild(0)->getName(), "") << "without the option the scene's root stays";
}

} // namespace

namespace {

/// The positions of every geometry of a geode, one after another.
std::vector<osg::Vec3> positionsOf(osg::Geode& geode)
{
    std::vector<osg::Vec3> positions;
    // Appends in drawable order, so two geodes compare equal only if their polygons are split and
    // ordered alike, not merely if they cover the same points.
    for (unsigned i = 0; i < geode.getNumDrawables(); ++i) {
        const auto* vertices =
            dynamic_cast<const osg::Vec3Array*>(geode.getDrawable(i)->asGeometry()->getVertexArray());
        EXPECT_TRUE(vertices);
        if (vertices)
            positions.insert(positions.end(), vertices->begin(), vertices->end());
    }
    return positions;
}

TEST(FbxInstances, NodesShareAMeshsGeodeOnlyWithTheSameStillMaterials)
{
    // Models that read the fixture's mesh beside its own: a copy with other materials, one whose materials are
    // animated and which reads the mesh again, and a twin of the copy. Each reads the whole mesh in any order.
    const std::map<std::string, std::string> models = {
        {"Copy", "\tModel: 110, \"Model::Copy\", \"Mesh\" {\n\t}\n"},
        {"Other", "\tModel: 120, \"Model::Other\", \"Mesh\" {\n\t}\n"},
        {"Twin", "\tModel: 130, \"Model::Twin\", \"Mesh\" {\n\t\tProperties70:  {\n"
                 "\t\t\tP: \"GeometricTranslation\", \"Vector3D\", \"Vector\", \"\",0,0,3\n\t\t}\n\t}\n"}};
    // A connection names the child first and then its parent, with 0 for the scene's root. All
    // three models read geometry 200; Copy and Twin use material 301 alone, while Other also uses
    // 300.
    const std::map<std::string, std::string> connections = {
        {"Copy", "\tC: \"OO\",110,0\n\tC: \"OO\",200,110\n\tC: \"OO\",301,110\n"},
        {"Other", "\tC: \"OO\",120,0\n\tC: \"OO\",200,120\n\tC: \"OO\",300,120\n\tC: \"OO\",301,120\n"},
        {"Twin", "\tC: \"OO\",130,0\n\tC: \"OO\",200,130\n\tC: \"OO\",301,130\n"}};
    const std::string fixtureText = test::readFile(fixture("layered.fbx"));
    for (const std::vector<std::string>& order : std::vector<std::vector<std::string>>{
             {"Copy", "Other", "Twin"}, {"Other", "Copy", "Twin"}, {"Copy", "Twin", "Other"}}) {
        SCOPED_TRACE(order[0] + " " + order[1] + " " + order[2]);
        std::string text = fixtureText;
        std::string added, connected;
        for (const std::string& model : order) {
            added += models.at(model);
            connected += connections.at(model);
        }
        // Replacing zero characters inserts the models in front of the geometry, inside the
        // objects section. The connections go in before the last closing brace of the text, which
        // relies on their section being the final one.
        text.replace(find(text, "\tGeometry: 200"), 0, added);
        text.replace(text.rfind('}'), 1, connected + "}\n");
        osg::ref_ptr<osg::Node> root = readText(text, "");
        ASSERT_TRUE(root);
        const auto geodes = findAll<osg::Geode>(*root);
        std::map<std::string, std::vector<osg::Geode*>> byName;
        for (osg::Geode* geode : geodes)
            byName[geode->getName()].push_back(geode);
        // Looking up a name that isn't there creates an empty list, so the size checks fail
        // cleanly before an element is read. No geode is called "Twin": the twin's path leads to
        // the copy's geode, which is therefore listed twice.
        ASSERT_EQ(byName["Copy"].size(), 2u) << "the twin draws the copy's geode below its own transform";
        EXPECT_EQ(byName["Copy"][0], byName["Copy"][1]);
        ASSERT_EQ(byName["Quad"].size(), 1u);
        ASSERT_EQ(byName["Other"].size(), 1u) << "animated materials make a geode of their own";
        const std::vector<osg::Vec3> quad = positionsOf(*byName["Quad"][0]);
        EXPECT_EQ(quad.size(), 12u) << "two quads of two triangles";
        EXPECT_EQ(positionsOf(*byName["Copy"][0]), quad);
        EXPECT_EQ(positionsOf(*byName["Other"][0]), quad);
        osg::Geode& shared = *byName["Copy"][0];
        ASSERT_EQ(shared.getNumParents(), 2u);
        // The order of the parents isn't assumed. The copy has no transform of its own, so the
        // parent that is a matrix transform belongs to the twin.
        auto* twin = dynamic_cast<osg::MatrixTransform*>(shared.getParent(0));
        if (!twin)
            twin = dynamic_cast<osg::MatrixTransform*>(shared.getParent(1));
        ASSERT_TRUE(twin) << "the twin's geometric transform";
        // The geometric translation stays in a transform and isn't baked into the vertices. Baked
        // in, it would give the twin different positions and rule out sharing.
        EXPECT_EQ(twin->getMatrix().getTrans(), osg::Vec3d(0, 0, 3));
    }
}

} // namespace

namespace {

/// A strip of three quads over two rows of four control points, the middle quad of another material than the
/// outer ones, skinned to a bone at each end that blends across it.
constexpr const char* SKINNED_STRIP = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXVersion: 7400
}
Objects:  {
	Model: 10, "Model::Root", "LimbNode" {
	}
	Model: 11, "Model::Tip", "LimbNode" {
	}
	Model: 100, "Model::Strip", "Mesh" {
	}
	Geometry: 101, "Geometry::Strip", "Mesh" {
		Vertices: *24 {
			a: 0,0,0,1,0,0,2,0,0,3,0,0,0,1,0,1,1,0,2,1,0,3,1,0
		}
		PolygonVertexIndex: *12 {
			a: 0,1,5,-5,1,2,6,-6,2,3,7,-7
		}
		LayerElementMaterial: 0 {
			MappingInformationType: "ByPolygon"
			ReferenceInformationType: "IndexToDirect"
			Materials: *3 {
				a: 0,1,0
			}
		}
	}
	Material: 200, "Material::Outer", "" {
	}
	Material: 201, "Material::Middle", "" {
	}
	Deformer: 102, "Deformer::Skin", "Skin" {
	}
	Deformer: 103, "SubDeformer::RootCluster", "Cluster" {
		Indexes: *6 {
			a: 0,1,2,4,5,6
		}
		Weights: *6 {
			a: 1,0.75,0.25,1,0.75,0.25
		}
	}
	Deformer: 104, "SubDeformer::TipCluster", "Cluster" {
		Indexes: *6 {
			a: 1,2,3,5,6,7
		}
		Weights: *6 {
			a: 0.25,0.75,1,0.25,0.75,1
		}
	}
}
Connections:  {
	C: "OO",10,0
	C: "OO",11,10
	C: "OO",100,0
	C: "OO",101,100
	C: "OO",200,100
	C: "OO",201,100
	C: "OO",102,101
	C: "OO",103,102
	C: "OO",104,102
	C: "OO",10,103
	C: "OO",11,104
}
)";

// In the strip's polygon list a negative index closes a polygon and stands for its bitwise
// complement: 0,1,5,-5 is the quad 0,1,5,4. The outer material gets the first and third quads and
// the middle material the second, so the control points in columns 1 and 2 belong to both
// geometries and need their weights in each.
TEST(FbxSkins, EveryVertexOfEveryMaterialHasTheWeightsOfItsControlPoint)
{
    // The weights of each control point, numbered by row and column as the strip lays them out.
    const std::map<int, std::map<std::string, float>> weights = {
        {0, {{"Root", 1.0f}}},
        {1, {{"Root", 0.75f}, {"Tip", 0.25f}}},
        {2, {{"Root", 0.25f}, {"Tip", 0.75f}}},
        {3, {{"Tip", 1.0f}}},
    };
    osg::ref_ptr<osg::Node> root = readText(SKINNED_STRIP, "");
    ASSERT_TRUE(root);
    auto* geode = findNamed<osg::Geode>(*root, "Strip");
    ASSERT_TRUE(geode);
    ASSERT_EQ(geode->getNumDrawables(), 2u) << "a geometry per material";
    size_t vertices = 0;
    for (unsigned i = 0; i < geode->getNumDrawables(); ++i) {
        auto* rig = dynamic_cast<osgAnimation::RigGeometry*>(geode->getDrawable(i));
        ASSERT_TRUE(rig && rig->getInfluenceMap());
        const auto* positions = dynamic_cast<const osg::Vec3Array*>(rig->getVertexArray());
        ASSERT_TRUE(positions);
        vertices += positions->size();
        // Turns the rig's map, which goes from bone to vertices, into one map of bone to weight
        // per vertex, the form in which the expected weights are written.
        std::vector<std::map<std::string, float>> found(positions->size());
        for (const auto& [bone, influence] : *rig->getInfluenceMap())
            for (const auto& [vertex, weight] : influence) {
                // Influences must be numbered by this geometry's own vertices. The middle geometry
                // has six, so valid indices end at 5 although control points go up to 7.
                ASSERT_LT(vertex, positions->size());
                EXPECT_TRUE(found[vertex].emplace(bone, weight).second) << "vertex " << vertex << " twice in " << bone;
            }
        for (size_t v = 0; v < positions->size(); ++v) {
            const osg::Vec3& position = (*positions)[v];
            // The x position is the column and so selects the expected weights. The maps must
            // match exactly, so an extra bone fails even with weight 0; 0.25 and 0.75 have exact
            // float values, which makes the equality dependable.
            EXPECT_EQ(found[v], weights.at(static_cast<int>(position.x())))
                << "geometry " << i << ", vertex " << v << " at " << position.x() << " " << position.y();
        }
    }
    EXPECT_EQ(vertices, 18u) << "three quads of two triangles";
}

// A bone holds a single inverse bind matrix. When a second mesh binds the same bone in another
// pose, the reader adds a child bone with the second matrix, and that mesh is skinned to the
// child.
TEST(FbxSkins, ABoneBoundTwiceGetsAChildForTheSecondBinding)
{
    osg::ref_ptr<osg::Node> root = osgDB::readRefNodeFile(fixture("shared_bone.fbx"));
    ASSERT_TRUE(root);
    auto* spine = findNamed<osgAnimation::Bone>(*root, "Spine");
    auto* extra = findNamed<osgAnimation::Bone>(*root, "Spine_0");
    ASSERT_TRUE(spine && extra);
    EXPECT_EQ(extra->getParent(0), spine);
    EXPECT_TRUE(spine->getInvBindMatrixInSkeletonSpace().isIdentity()) << "the binding of the mesh read first";
    EXPECT_EQ(extra->getInvBindMatrixInSkeletonSpace().getTrans(), osg::Vec3d(0, -1, 0));
    // Both meshes must hang on one skeleton, or the added bone would not move along with its
    // parent.
    EXPECT_TRUE(findAll<osgAnimation::Skeleton>(*root).size() == 1u);

    const auto rigs = [&] {
        std::vector<osgAnimation::RigGeometry*> found;
        for (osg::Geode* geode : findAll<osg::Geode>(*root))
            for (unsigned i = 0; i < geode->getNumDrawables(); ++i)
                if (auto* rig = dynamic_cast<osgAnimation::RigGeometry*>(geode->getDrawable(i)))
                    found.push_back(rig);
        return found;
    }();
    ASSERT_EQ(rigs.size(), 2u);
    std::map<std::string, float> weightByBone;
    for (osgAnimation::RigGeometry* rig : rigs)
        for (const auto& [bone, influence] : *rig->getInfluenceMap()) {
            ASSERT_EQ(influence.size(), 3u);
            // One weight is enough to tell the meshes apart. If both were still skinned to
            // "Spine", the second would overwrite the first and "Spine_0" would be missing from
            // the comparison below.
            weightByBone[bone] = influence.front().second;
        }
    EXPECT_EQ(weightByBone, (std::map<std::string, float>{{"Spine", 1.0f}, {"Spine_0", 0.5f}}));
}

} // namespace
