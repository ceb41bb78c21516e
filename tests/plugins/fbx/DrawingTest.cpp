/*
 * Draws FBX models off screen and judges the pixels. Each model is framed by the bounds of its
 * vertices, so that fixed pixel positions and shares of the picture mean the same for models of
 * any size. The pictures are also saved in the build folder for a person to look at.
 */
#include "plugins/fbx/AssimpReference.h"
#include "support/ColorMatchers.h"
#include "support/Files.h"
#include "support/OffscreenViewer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <osg/MatrixTransform>
#include <osgAnimation/BasicAnimationManager>
#include <osgDB/ReadFile>

namespace {

using namespace test;

constexpr int size = 128;

/// The model scaled and moved so that its vertices fill the view, each axis on its own.
osg::ref_ptr<osg::MatrixTransform> framed(osg::Node& model)
{
    const osg::BoundingBox box = sceneFacts(model).bounds;
    const osg::Vec3d half = (box._max - box._min) / 2;
    // A half extent of 45 gives the scale 0.02, which puts the outermost vertices at 0.9. A flat
    // axis has extent 0 and keeps its scale, as there is nothing to divide by.
    const auto fill = [](double extent) { return extent > 0 ? 0.9 / extent : 1.0; };
    // OSG multiplies row vectors, so the left matrix acts first: the model is centred, then
    // scaled.
    osg::ref_ptr frame = new osg::MatrixTransform(osg::Matrix::translate(-box.center()) *
                                                  osg::Matrix::scale(fill(half.x()), fill(half.y()), fill(half.z())));
    frame->addChild(&model);
    return frame;
}

osgAnimation::BasicAnimationManager* managerBelow(osg::Node& node)
{
    // Follows first children only, and the check at the end of each turn ensures that there is one
    // to step to.
    for (osg::Node* at = &node;; at = at->asGroup()->getChild(0)) {
        if (auto* manager = dynamic_cast<osgAnimation::BasicAnimationManager*>(at->getUpdateCallback()))
            return manager;
        if (!at->asGroup() || at->asGroup()->getNumChildren() == 0)
            return nullptr;
    }
}

/// Which pixels the model covers.
std::vector<bool> coverage(const Picture& picture)
{
    // Row by row, so equal indices mean the same pixel in pictures of one size.
    std::vector<bool> covered;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            covered.push_back(picture.at(x, y).a() > 0.1f);
    return covered;
}

TEST(FbxDrawing, LayeredTexturesAndMaterialsDrawThroughTheComposedShaders)
{
    osg::ref_ptr<osg::Node> model =
        osgDB::readRefNodeFile((sourceDir() / "tests/plugins/fbx/fixtures/layered.fbx").string());
    ASSERT_TRUE(model);
    OffscreenViewer viewer(Pipeline::glsl150, size, size);
    viewer.add(framed(*model));
    const Picture picture = viewer.draw();
    picture.save(buildDir() / "fbx_layered.png");
    // The quad of the plain blue material on the right, lit by the scene's ambient light; the layered one on the
    // left, where green overlaid on red leaves red.
    const osg::Vec4 plain = picture.at(size * 3 / 4, size / 2);
    EXPECT_GT(plain.b(), 0.9f);
    EXPECT_LT(plain.r() + plain.g(), 0.3f);
    const osg::Vec4 layered = picture.at(size / 4, size / 2);
    EXPECT_GT(layered.r(), 0.9f);
    EXPECT_LT(layered.g() + layered.b(), 0.5f);
}

TEST(FbxDrawing, SkinnedModelBendsOnScreen)
{
    osg::ref_ptr<osg::Node> model = osgDB::readRefNodeFile("/usr/share/assimp/models/FBX/animation_with_skeleton.fbx");
    ASSERT_TRUE(model);
    osgAnimation::BasicAnimationManager* manager = managerBelow(*model);
    ASSERT_TRUE(manager);
    OffscreenViewer viewer(Pipeline::glsl150, size, size);
    viewer.add(framed(*model));
    osgAnimation::Animation& take = *manager->getAnimationList().front();
    manager->playAnimation(&take);
    // A frame at time 0 comes before the two pictures, which are taken at 0.01 s and halfway
    // through the take.
    viewer.frame(0);
    const Picture start = viewer.draw(0.01);
    start.save(buildDir() / "fbx_skinned_start.png");
    const std::vector<bool> before = coverage(start);
    const Picture later = viewer.draw(take.getDuration() / 2);
    later.save(buildDir() / "fbx_skinned_later.png");
    const std::vector<bool> after = coverage(later);
    EXPECT_GT(std::count(before.begin(), before.end(), true), size * size / 4);
    // Of 16384 pixels more than 4096 must be covered at the start, and more than 327 must differ
    // later; a model that stood still would change none.
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i)
        changed += before[i] != after[i];
    EXPECT_GT(changed, size * size / 50);
}

} // namespace
