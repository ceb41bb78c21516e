/*
 * Checks how the wrapper prepares an osgViewer::Viewer, both one that it makes itself and one that
 * it is given with a scene already set. In either case the viewer's scene data and the wrapper's
 * scene root must be the same object.
 */
#include "runtime/Viewer.h"
#include "scene/shaders/RealizeOperation.h"

#include <gmock/gmock.h>

namespace {

TEST(SceneViewer, MakesAViewerWithTheSettingsThatTheSystemReliesOn)
{
    const nqi::Viewer viewer(nullptr);
    osgViewer::Viewer& made = *viewer.getViewer();
    EXPECT_EQ(made.getThreadingModel(), osgViewer::ViewerBase::SingleThreaded);
    EXPECT_EQ(made.getKeyEventSetsDone(), 0);
    EXPECT_NE(dynamic_cast<NQosg::RealizeOperation*>(made.getRealizeOperation()), nullptr);
    EXPECT_EQ(made.getCamera()->getClearColor(), osg::Vec4(0, 0, 0, 1));
    EXPECT_EQ(made.getCamera()->getComputeNearFarMode(), osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    EXPECT_EQ(made.getSceneData(), viewer.getSceneRoot());
    // The realize operation runs when the viewer is realized, so construction must install it and
    // stop short of that step.
    EXPECT_FALSE(made.isRealized());
}

TEST(SceneViewer, KeepsTheSceneOfAViewerItIsGiven)
{
    const osg::ref_ptr given = new osgViewer::Viewer;
    const osg::ref_ptr group = new osg::Group;
    given->setSceneData(group);
    const nqi::Viewer withGroup(nullptr, given.get());
    EXPECT_EQ(withGroup.getSceneRoot(), group.get());
    EXPECT_EQ(given->getSceneData(), group.get());

    // A plain node cannot take children, so a new group becomes the root and holds it.
    const osg::ref_ptr node = new osg::Node;
    given->setSceneData(node);
    const nqi::Viewer withNode(nullptr, given.get());
    EXPECT_EQ(given->getSceneData(), withNode.getSceneRoot());
    ASSERT_EQ(withNode.getSceneRoot()->getNumChildren(), 1u);
    EXPECT_EQ(withNode.getSceneRoot()->getChild(0), node.get());
}

} // namespace
