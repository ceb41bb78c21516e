/*
 * Checks the scene graph searches, a uniform callback and the rotation of images, all on small
 * objects built in memory. The search tests grow a graph with add and compare the nodes found by
 * pointer, often extending the same graph between checks, so the order of their lines matters. The
 * rotation tests write pictures as rows of letters, which imageOf turns into an image and rowsOf
 * reads back.
 */
#include "foundation/Exception.h"
#include "scene/shaders/ImageRotation.h"
#include "scene/shaders/SceneSearch.h"
#include "scene/shaders/TexMatUniformAnimationCallback.h"

#include <gmock/gmock.h>
#include <osg/PositionAttitudeTransform>
#include <osg/Texture>

#include <cstring>

namespace {

using namespace NQosgUtil;
using namespace testing;

// The parent holds the only reference to the new node, so the returned pointer is valid just as
// long as the node stays in a graph that is alive.
template <class Node = osg::Group>
Node* add(osg::Group* parent, const char* name)
{
    auto* node = new Node;
    node->setName(name);
    parent->addChild(node);
    return node;
}

TEST(SceneSearch, GoesDepthFirstAndEndsInACycle)
{
    const osg::ref_ptr root = new osg::Group;
    auto* branch = add(root, "branch");
    auto* deep = add(branch, "camera.Target");
    auto* shallow = add<osg::MatrixTransform>(root, "camera.Target");
    // The deeper node wins because the whole of "branch" is searched before the next child of
    // root. An empty class name accepts any class, while "MatrixTransform" passes over the plain
    // group.
    EXPECT_EQ(findNamedClassNode("camera.Target", root, ""), deep);
    EXPECT_EQ(findNamedClassNode("camera.Target", root, "MatrixTransform"), shallow);
    EXPECT_EQ(findTargetNode("camera", root), nullptr);
    EXPECT_EQ(findTargetNode("camera", shallow), shallow);
    EXPECT_EQ(findSameNode(deep, root), deep);
    EXPECT_EQ(findSameNode(shallow, branch), nullptr);

    // Closes the ring root, branch, deep, root, in which a plain descent would never end.
    deep->addChild(root);
    EXPECT_EQ(findNamedNodeInCycledGraph("missing", root), nullptr);
    // Nodes in a ring hold references to each other and would never be freed, so it is opened
    // again.
    deep->removeChild(root);
}

TEST(SceneSearch, DerivesAViewFromACameraNode)
{
    const osg::ref_ptr root = new osg::Group;
    auto* camera = add<osg::PositionAttitudeTransform>(root, "camera");
    camera->setPosition({0, 0, 5});
    camera->setAttitude({osg::PI_2, osg::Z_AXIS});
    add(root, "group");

    // Worked through: (1, 0, 0) less the position is (1, 0, -5), and the quarter turn about z
    // makes that (0, 1, -5).
    EXPECT_LT((osg::Vec3d(1, 0, 0) * findModelViewMatrix("camera", root) - osg::Vec3d(0, 1, -5)).length(), 1e-9);
    EXPECT_THAT([&] { findModelViewMatrix("x", root); }, ThrowsMessage<NQ::Exception>(EndsWith("with name\"x\"")));
    EXPECT_THAT([&] { findModelViewMatrix("group", root); }, ThrowsMessage<NQ::Exception>(HasSubstr("isn't")));
}

// Each node put into the container has two parents, the container and its place in the scene. The
// container must not count as a common parent, and a single node yields null. "a" and "b" meet in
// "fork", though at different depths; "c" hangs from root itself and moves the answer up there.
TEST(SceneSearch, FindsTheNearestCommonParentOutsideTheContainer)
{
    const osg::ref_ptr root = new osg::Group;
    const osg::ref_ptr container = new osg::Group;
    auto* fork = add(root, "fork");
    container->addChild(add(fork, "a"));
    EXPECT_EQ(findNearestCommonParent(container, root), nullptr);

    container->addChild(add(add(fork, "between"), "b"));
    EXPECT_EQ(findNearestCommonParent(container, root), fork);
    EXPECT_EQ(findNearestCommonParent(container, nullptr), fork);

    container->addChild(add(root, "c"));
    EXPECT_EQ(findNearestCommonParent(container, root), root);
}

TEST(TexMatUniformAnimationCallback, DoesNotKeepItsUniformAlive)
{
    osg::ref_ptr uniform = new osg::Uniform("matrix", osg::Matrixf());
    const osg::ref_ptr callback = new NQosg::TexMatUniformAnimationCallback(1, 1);
    osg::NodeVisitor visitor;
    visitor.setFrameStamp(new osg::FrameStamp);
    (*callback)(uniform, &visitor);
    // The one reference is the test's own; a callback that kept a counted pointer after the call
    // would make it 2.
    EXPECT_EQ(uniform->referenceCount(), 1);
}

using Rows = std::vector<std::string>;

/// One letter a pixel, the bottom row first, each row padded to four bytes.
osg::ref_ptr<osg::Image> imageOf(const Rows& rows)
{
    // Needs at least one row, and rows as long as the first. A row of three pixels takes four
    // bytes, so rows must be reached by data(0, row), not by width times row.
    osg::ref_ptr image = new osg::Image;
    image->allocateImage(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 1, GL_LUMINANCE,
                         GL_UNSIGNED_BYTE, 4);
    for (unsigned row = 0; row < rows.size(); ++row)
        std::memcpy(image->data(0, row), rows[row].data(), rows[row].size());
    return image;
}

Rows rowsOf(const osg::Image& image)
{
    Rows rows;
    for (int row = 0; row < image.t(); ++row)
        rows.emplace_back(image.data(0, row), image.data(0, row) + image.s());
    return rows;
}

TEST(ImageRotation, TurnsPaddedRows)
{
    // The source has "def" above "abc". Turned clockwise, its left column, "a" below "d", becomes
    // the top row "ad", which is listed last as rows run upwards.
    const std::pair<ImageRotateAction, Rows> turns[] = {
        {ImageRotateAction::CLOCKWISE_90, {"cf", "be", "ad"}},
        {ImageRotateAction::CLOCKWISE_180, {"fed", "cba"}},
        {ImageRotateAction::COUNTER_CLOCKWISE_90, {"da", "eb", "fc"}},
    };
    for (const auto& [action, expected] : turns) {
        const auto image = imageOf({"abc", "def"});
        // Must leave its source as it was, since the same image is turned in place next and would
        // otherwise be turned twice.
        EXPECT_EQ(rowsOf(*rotateImage(image, action)), expected);
        rotateImageInPlace(image, action);
        EXPECT_EQ(rowsOf(*image), expected);
    }
}

TEST(ImageRotation, LeavesACompressedImageAlone)
{
    const osg::ref_ptr image = new osg::Image;
    image->allocateImage(8, 4, 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_UNSIGNED_BYTE);
    internal::CaptureStderr();
    rotateImageInPlace(image, ImageRotateAction::CLOCKWISE_90);
    EXPECT_THAT(internal::GetCapturedStderr(), HasSubstr("Cannot rotate compressed image"));
    // A quarter turn would have made the width 4.
    EXPECT_EQ(image->s(), 8);
}

} // namespace
