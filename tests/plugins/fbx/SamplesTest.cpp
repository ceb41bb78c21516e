/*
 * Loads installed FBX samples through the osgDB registry and compares the scenes with what Assimp
 * finds in the same files. One test sweeps the whole folder for triangle counts and bounds; the
 * others take chosen files for a read error, an embedded picture and moving skin. The skin test
 * depends on order: play an animation, run an update traversal, then copy the vertices.
 */
#include "plugins/fbx/AssimpReference.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <osg/FrameStamp>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/TriangleIndexFunctor>
#include <osgAnimation/BasicAnimationManager>
#include <osgAnimation/RigGeometry>
#include <osgDB/ReadFile>
#include <osgUtil/UpdateVisitor>

namespace {

using testing::FloatNear;
using testing::Pointwise;

/// Debian's independent sample files, read where they are installed.
const std::filesystem::path samples = "/usr/share/assimp/models/FBX";

// A change of axes moves an extent to another axis but keeps its length, so sorting makes boxes
// comparable: 2 x 5 x 3 and 2 x 3 x 5 both give {2, 3, 5}.
std::vector<float> sortedSizes(const osg::BoundingBox& box)
{
    std::vector<float> sizes{box.xMax() - box.xMin(), box.yMax() - box.yMin(), box.zMax() - box.zMin()};
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

std::vector<std::filesystem::path> sampleFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(samples))
        if (entry.is_regular_file() && entry.path().extension() != ".png")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FbxSamples, LoadWithTheTrianglesAndBoundsThatAssimpFinds)
{
    const auto files = sampleFiles();
    ASSERT_GE(files.size(), 18u);
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const test::AssimpFacts reference = test::readWithAssimp(path);
        osgDB::ReaderWriter::ReadResult result = osgDB::Registry::instance()->readNode(path.string(), nullptr);
        // A file that Assimp refuses must fail here with this exact status; there is no geometry
        // to compare, so the loop moves on.
        if (!reference.loaded) {
            EXPECT_EQ(result.status(), osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE);
            continue;
        }
        ASSERT_TRUE(result.validNode()) << result.message();
        const test::AssimpFacts facts = test::sceneFacts(*result.getNode());
        EXPECT_EQ(facts.triangles, reference.triangles);
        // Assimp keeps the file's axes, so the boxes are compared by what the axis conversion keeps.
        const float tolerance = 1e-3f * reference.bounds.radius();
        // The tolerance grows with the model: a bounding radius of 50 allows 0.05 on each sorted
        // extent.
        EXPECT_THAT(sortedSizes(facts.bounds), Pointwise(FloatNear(tolerance), sortedSizes(reference.bounds)));
        // Extents alone would miss a shifted model. A turn about the origin keeps the centre's
        // distance from it, so the distances are compared.
        EXPECT_NEAR(facts.bounds.center().length(), reference.bounds.center().length(), tolerance);
    }
}

TEST(FbxSamples, TheDamagedOneIsAnError)
{
    const auto result = osgDB::Registry::instance()->readNode((samples / "transparentTest.fbx").string(), nullptr);
    EXPECT_EQ(result.status(), osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE);
}

// The exporter cut the picture's Base64 text into strings of 512 KiB and padded each on its own.
TEST(FbxSamples, AnImageEmbeddedInSeveralStringsIsWhole)
{
    const auto path = samples / "embedded_ascii/box_embedded_texture_fragmented.fbx";
    ASSERT_TRUE(std::filesystem::exists(path));
    osg::ref_ptr<osg::Node> node = osgDB::readRefNodeFile(path.string());
    ASSERT_TRUE(node);
    struct Images : osg::NodeVisitor {
        Images() : NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Drawable& drawable) override
        {
            if (const osg::StateSet* stateSet = drawable.getStateSet())
                if (const osg::StateAttribute* texture = stateSet->getTextureAttribute(0, osg::StateAttribute::TEXTURE))
                    if (const osg::Image* image = texture->asTexture()->getImage(0))
                        sizes.emplace_back(image->s(), image->t());
        }
        std::vector<std::pair<int, int>> sizes;
    } images;
    node->accept(images);
    EXPECT_THAT(images.sizes, testing::ElementsAre(std::pair(1024, 1024)));
}

// Copies the current positions of the RigGeometry drawables, so a result stays as it was when a
// later update moves the skin. Traversal order lets two results be compared index by index.
std::vector<osg::Vec3> skinnedVertices(osg::Node& node)
{
    struct Collect : osg::NodeVisitor {
        Collect() : NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Drawable& drawable) override
        {
            if (dynamic_cast<osgAnimation::RigGeometry*>(&drawable))
                if (auto* array = dynamic_cast<osg::Vec3Array*>(drawable.asGeometry()->getVertexArray()))
                    vertices.insert(vertices.end(), array->begin(), array->end());
        }
        std::vector<osg::Vec3> vertices;
    } collect;
    node.accept(collect);
    return collect.vertices;
}

void update(osg::Node& node, double seconds, unsigned frame)
{
    osg::ref_ptr stamp = new osg::FrameStamp;
    stamp->setSimulationTime(seconds);
    stamp->setReferenceTime(seconds);
    stamp->setFrameNumber(frame);
    osgUtil::UpdateVisitor visitor;
    visitor.setFrameStamp(stamp.get());
    node.accept(visitor);
}

TEST(FbxSamples, SkinnedModelsMove)
{
    for (const char* name : {"animation_with_skeleton.fbx", "huesitos.fbx"}) {
        SCOPED_TRACE(name);
        osg::ref_ptr<osg::Node> node = osgDB::readRefNodeFile((samples / name).string());
        ASSERT_TRUE(node);
        osg::Node* animated = node.get();
        // The manager may sit below the root, so the walk follows first children until it finds
        // one. A leaf without it fails the assertion, which also keeps getChild(0) in range.
        while (!dynamic_cast<osgAnimation::BasicAnimationManager*>(animated->getUpdateCallback())) {
            ASSERT_TRUE(animated->asGroup() && animated->asGroup()->getNumChildren() > 0);
            animated = animated->asGroup()->getChild(0);
        }
        auto& manager = *dynamic_cast<osgAnimation::BasicAnimationManager*>(animated->getUpdateCallback());
        ASSERT_FALSE(manager.getAnimationList().empty());
        osgAnimation::Animation& take = *manager.getAnimationList().front();
        // The manager applies only animations that are playing, so this comes before the first
        // update.
        manager.playAnimation(&take);
        update(*node, 0.0, 1);
        const auto start = skinnedVertices(*node);
        // Halfway is sampled because a looping take can be back in its first pose at its end: a
        // take of 4 seconds is read at 2.
        update(*node, take.getDuration() / 2, 2);
        const auto middle = skinnedVertices(*node);
        ASSERT_FALSE(start.empty());
        ASSERT_EQ(start.size(), middle.size());
        float largest = 0;
        osg::BoundingBox skin;
        for (size_t i = 0; i < start.size(); ++i) {
            largest = std::max(largest, (start[i] - middle[i]).length());
            skin.expandBy(start[i]);
        }
        // The limit follows the size of the skin in its start pose: with a radius of 2, some
        // vertex must move by more than 0.1.
        EXPECT_GT(largest, 0.05f * skin.radius());
    }
}

} // namespace
