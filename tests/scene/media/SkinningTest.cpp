/*
 * Draws an arm of two skins, bent by an animation, and counts the pixels in which two pictures
 * differ. The reference is the arm as the osgAnimation library skins it; the other picture comes
 * from the same kind of arm after replaceRigGeometry has changed its skins. Arm builds the model
 * together with its animation manager, and drawBent plays the animation up to a given time and
 * returns the picture. The last test also sends the model through the OSG file format and draws
 * what comes back.
 */
#include "scene/media/Skinning.h"

#include "scene/media/AnimationManager.h"
#include "support/ColorMatchers.h"
#include "support/OffscreenViewer.h"
#include "support/Scenes.h"

#include <osg/Geode>
#include <osg/LightSource>
#include <osgAnimation/StackedRotateAxisElement>
#include <osgAnimation/StackedTranslateElement>
#include <osgAnimation/UpdateBone>
#include <osgDB/Registry>

#include <sstream>

namespace {

using namespace NQosgAnimation;
using namespace test;
using osgAnimation::RigGeometry;

constexpr int size = 128;
constexpr int bones = 3;
constexpr int rungs = 16;
constexpr float boneLength = 0.4f;
// Three bones of 0.4 starting at -0.6 end at 0.6, so the arm at rest is centred on x = 0.
constexpr float armStart = -0.6f;

std::string boneName(int index)
{
    return "bone" + std::to_string(index);
}

/// A strip along x. Every bone pulls at every vertex, the nearest most.
osg::ref_ptr<RigGeometry> makeSkin(float y)
{
    const osg::ref_ptr vertices = new osg::Vec3Array;
    const osg::ref_ptr influences = new osgAnimation::VertexInfluenceMap;
    for (unsigned i = 0; i < 2 * rungs; ++i) {
        const unsigned rung = i / 2;
        const float along = static_cast<float>(rung) / (rungs - 1);
        // Even vertices form the upper edge and odd ones the lower, so each rung is a pair and the
        // 32 vertices make one triangle strip.
        vertices->push_back({armStart + along * bones * boneLength, y + (i % 2 ? -0.1f : 0.1f), 0});
        // The weights add up to 1 at every rung: 0.9, 0.05 and 0.05 at the start of the arm, 0.1,
        // 0.35 and 0.55 at its end.
        const float weights[bones] = {0.9f - 0.8f * along, 0.05f + 0.3f * along, 0.05f + 0.5f * along};
        for (int bone = 0; bone < bones; ++bone) {
            (*influences)[boneName(bone)].setName(boneName(bone));
            (*influences)[boneName(bone)].emplace_back(i, weights[bone]);
        }
    }
    const std::vector normals(vertices->size(), osg::Z_AXIS);
    const osg::ref_ptr source = new osg::Geometry;
    source->setVertexArray(vertices);
    source->setNormalArray(new osg::Vec3Array(normals.begin(), normals.end()), osg::Array::BIND_PER_VERTEX);
    source->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLE_STRIP, 0, 2 * rungs));

    osg::ref_ptr skin = new RigGeometry;
    skin->setSourceGeometry(source);
    skin->setInfluenceMap(influences);
    return skin;
}

/// A lit arm of two skins that share their state, with an animation that bends it within a second.
struct Arm {
    Arm()
    {
        const osg::ref_ptr animation = new osgAnimation::Animation;
        animation->setName("bend");
        const osg::ref_ptr skeleton = new osgAnimation::Skeleton;
        skeleton->setDefaultUpdateCallback();
        osg::Group* parent = skeleton;
        // Each bone becomes the parent of the next, so turns add up along the arm. The first bone
        // is child 0 of the skeleton and the geode, added later, is child 1; the file test relies
        // on these places.
        for (int i = 0; i < bones; ++i)
            parent = addBone(*parent, i, *animation);

        const osg::ref_ptr geode = new osg::Geode;
        setMaterial(*skins[0]->getSourceGeometry(), {0, 1, 0, 1});
        for (const auto& skin : skins) {
            // Both sources get the same state set, and copyFrom then passes it on to the skin
            // along with the arrays. The material has to be in place on the first source before
            // this.
            skin->getSourceGeometry()->setStateSet(skins[0]->getSourceGeometry()->getStateSet());
            skin->copyFrom(*skin->getSourceGeometry());
            geode->addChild(skin);
        }
        skeleton->addChild(geode);
        root->addChild(skeleton);

        const osg::ref_ptr light = new osg::LightSource;
        light->getLight()->setDiffuse({1, 1, 1, 1});
        root->addChild(light);
        root->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::ON);
        root->getStateSet()->setMode(GL_LIGHT0, osg::StateAttribute::ON);

        const osg::ref_ptr manager = new AnimationManager;
        manager->registerAnimation(animation);
        root->setUpdateCallback(manager);
    }

    static osg::Group* addBone(osg::Group& parent, int index, osgAnimation::Animation& animation)
    {
        const osg::ref_ptr update = new osgAnimation::UpdateBone(boneName(index));
        auto& transforms = update->getStackedTransforms();
        // The first bone is placed at the start of the arm and the others one bone length from
        // their parent.
        transforms.push_back(new osgAnimation::StackedTranslateElement("at", {index ? boneLength : armStart, 0, 0}));
        // The axis has length 1 (0.36 + 0.64) and leans away from z, so the strip also turns out
        // of its plane and its normals change with it.
        transforms.push_back(new osgAnimation::StackedRotateAxisElement("angle", {0, 0.6f, 0.8f}, 0));
        const osg::ref_ptr bone = new osgAnimation::Bone(boneName(index));
        // Undoes the bone's place at rest. Bone 2 rests at -0.6 + 0.8 = 0.2, and this moves it by
        // 0.6 - 0.8 = -0.2.
        bone->setInvBindMatrixInSkeletonSpace(osg::Matrix::translate(-armStart - boneLength * index, 0, 0));
        bone->setUpdateCallback(update);
        parent.addChild(bone);

        const osg::ref_ptr channel = new osgAnimation::FloatLinearChannel;
        channel->setName("angle");
        // A channel finds its goal by two names: the target name is that of the bone's update
        // callback, and the channel's own name is that of the stacked rotation.
        channel->setTargetName(boneName(index));
        // Each key's value equals its time, so at 0.4 seconds each bone has turned by 0.4 radians
        // against its parent and the last one by 1.2 in all.
        for (const float key : {0.0f, 1.0f})
            channel->getOrCreateSampler()->getOrCreateKeyframeContainer()->push_back({key, key});
        animation.addChannel(channel);
        // The local reference ends here, but the parent keeps the bone alive.
        return bone;
    }

    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::ref_ptr<RigGeometry> skins[2] = {makeSkin(0), makeSkin(-0.5f)};
};

AnimationManager& managerOf(osg::Node& model)
{
    // Needs a model with an update callback. One of another class makes the cast throw
    // std::bad_cast, so a manager lost in a file shows up here.
    return dynamic_cast<AnimationManager&>(*model.getUpdateCallback());
}

Picture drawBent(osg::Node& model, Pipeline pipeline = Pipeline::glsl150, double seconds = 0.4)
{
    OffscreenViewer viewer(pipeline, size, size);
    viewer.frame();
    viewer.add(&model);
    // The animation is started before the frame at time 0, so that its own time and the viewer's
    // begin together.
    managerOf(model).playAnimation("bend");
    viewer.frame(0);
    return viewer.draw(seconds);
}

int differingPixels(const Picture& one, const Picture& other)
{
    int count = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            count += !testing::Matches(IsColor(one.at(x, y)))(other.at(x, y));
    return count;
}

/// Rounding may move an edge across the centre of a pixel.
constexpr int edgePixels = 5;

TEST(Skinning, MatchesTheLibrarysSkinningOnTheProcessor)
{
    for (const Pipeline pipeline : {Pipeline::glsl150, Pipeline::glsl110}) {
        const Picture expected = drawBent(*Arm().root, pipeline);
        // Makes sure that the bend is visible at all; a comparison of two straight arms would
        // prove nothing.
        ASSERT_GT(differingPixels(expected, drawBent(*Arm().root, pipeline, 0)), 1000);

        const Arm arm;
        // The second round replaces the skins of a model that has been replaced and drawn already,
        // which must not change the picture.
        for (const char* round : {"once", "again"}) {
            replaceRigGeometry(arm.root);
            EXPECT_LE(differingPixels(drawBent(*arm.root, pipeline), expected), edgePixels) << round;
        }
    }
}

TEST(Skinning, LeavesFaintAndStrayInfluencesOutOfThePalette)
{
    const Picture expected = drawBent(*Arm().root);
    const Arm arm;
    osgAnimation::VertexInfluenceMap& influences = *arm.skins[0]->getInfluenceMap();
    // Three influences that must not show: one too weak, one without a bone, and one for a vertex
    // far beyond the 32 that exist.
    influences["faint"].emplace_back(0, 0.01f);
    influences["not in the skeleton"].emplace_back(0, 0.5f);
    influences[boneName(0)].emplace_back(1000000, 1.0f);
    // The faint bone does exist in the skeleton, so only its small weight can keep it out.
    arm.root->getChild(0)->asGroup()->insertChild(0, new osgAnimation::Bone("faint"));

    replaceRigGeometry(arm.root);
    EXPECT_EQ(arm.root->getStateSet()->getDefinePair("NQ_GL_MAX_BONES_COUNT")->first, "4");
    EXPECT_LE(differingPixels(drawBent(*arm.root), expected), edgePixels);
}

TEST(Skinning, UsesTheShadersOfAGeometrysOwnProgram)
{
    const osg::ref_ptr program = new osg::Program;
    // Each attribute holds two influences as index, weight, index, weight, so the two attributes
    // carry four. MAX_MATRIX is not declared here and has to be replaced by a number before the
    // shader can compile.
    program->addShader(new osg::Shader(osg::Shader::VERTEX, R"(#version 120
        attribute vec4 boneWeight0, boneWeight1;
        uniform mat4 matrixPalette[MAX_MATRIX];
        mat4 two(vec4 w) { return w.y * matrixPalette[int(w.x)] + w.w * matrixPalette[int(w.z)]; }
        void main() { gl_Position = gl_ModelViewProjectionMatrix * (two(boneWeight0) + two(boneWeight1)) * gl_Vertex; }
    )"));
    program->addShader(new osg::Shader(osg::Shader::FRAGMENT, "void main() { gl_FragColor = vec4(1, 0, 0, 1); }"));
    const Arm arm;
    arm.skins[0]->getSourceGeometry()->setStateSet(nullptr);
    // A state set of its own keeps the program away from the other skin, which still uses the
    // shared one.
    arm.skins[0]->setStateSet(new osg::StateSet);
    arm.skins[0]->getStateSet()->setAttribute(program);
    replaceRigGeometry(arm.root);

    const Picture expected = drawBent(*Arm().root);
    const Picture picture = drawBent(*arm.root);
    const osg::Vec4 background;
    EXPECT_GT(picture.count({1, 0, 0, 1}), 500);
    // The colours differ by intent, so only the outline is compared, through the number of
    // background pixels.
    EXPECT_NEAR(picture.count(background), expected.count(background), edgePixels);
}

osg::ref_ptr<osg::Node> writeAndRead(const osg::Node& model, const char* format, std::string& written)
{
    const osgDB::ReaderWriter& plugin = *osgDB::Registry::instance()->getReaderWriterForExtension("osgb");
    const osg::ref_ptr options = new osgDB::Options(format);
    // The same plugin writes both formats; this option chooses between them.
    options->setPluginStringData("fileType", format);
    std::stringstream file;
    EXPECT_TRUE(plugin.writeNode(model, file, options).success());
    written = file.str();
    // A failed read gives a null node, which callers have to check. Reading starts at the
    // beginning of the stream because nothing has been read from it before.
    return plugin.readNode(file, options).getNode();
}

TEST(SceneFiles, KeepTheManagerAndTheSkinning)
{
    const Picture expected = drawBent(*Arm().root);
    for (const char* format : {"Ascii", "Binary"}) {
        SCOPED_TRACE(format);
        const Arm arm;
        replaceRigGeometry(arm.root);
        managerOf(*arm.root).setTimeMode(AnimationManager::TimeMode::INSTANCE_TIMER);
        std::string written;
        auto copy = writeAndRead(*arm.root, format, written);
        ASSERT_TRUE(copy);
        // The readable name may appear only in the text format, which also shows that the two
        // formats really differ.
        EXPECT_EQ(written.find("TimeMode TimeMode::INSTANCE_TIMER") != written.npos, format == std::string("Ascii"));
        EXPECT_EQ(managerOf(*copy).getTimeMode(), AnimationManager::TimeMode::INSTANCE_TIMER);

        // The second round writes a model that has been drawn.
        for (int round = 0; round < 2; ++round) {
            // drawBent sets the times itself, so the copy has to follow the simulation time before
            // it is drawn.
            managerOf(*copy).setTimeMode(AnimationManager::TimeMode::SIMULATION);
            EXPECT_LE(differingPixels(drawBent(*copy), expected), edgePixels) << round;
            // The path leads from the root to the skeleton, past its first bone to the geode, and
            // to the first skin. The cast throws if the file brought back another class.
            auto& skin = dynamic_cast<RigGeometryGPU&>(
                *copy->asGroup()->getChild(0)->asGroup()->getChild(1)->asGroup()->getChild(0));
            EXPECT_TRUE(dynamic_cast<RigTransformGPU*>(skin.getRigTransformImplementation()));
            // This releases the old copy, and with it the object that skin refers to.
            copy = writeAndRead(*copy, format, written);
            ASSERT_TRUE(copy);
        }
    }
}

} // namespace
