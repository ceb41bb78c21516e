/*
 * Loads packages and plain scene files through PackReaderRegistry and checks what ends up under
 * the scene root. The node factory of the package reader is pointed at a fake engine, so no camera
 * or marker is involved. Each load fills a ContentContext with the fixture's root and camera and
 * hands it to the registry with a stream. One test at the end stands apart and checks the default
 * lights on a bare group.
 */
#include "foundation/Exception.h"
#include "packages/DirArchive.h"
#include "packages/PackReaderRegistry.h"
#include "runtime/DefaultLights.h"
#include "runtime/NQIContentReaderLua.h"
#include "runtime/SceneFileReader.h"
#include "support/Files.h"
#include "support/Packages.h"

#include <osg/Camera>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/LightSource>
#include <osg/Material>
#include <osg/Transform>
#include <osgDB/WriteFile>

#include <gmock/gmock.h>

#include <fstream>

using namespace nqi;
using namespace test;
using namespace testing;
namespace fs = std::filesystem;

namespace {

/// Stands in for the AR engine: its node is named after the configuration, and it notes what the reader asked.
struct FakeEngine {
    // Returns the node together with a callback, and `attached` tells whether the reader has
    // called it. The callback holds `this`, so the engine must outlive it.
    NQIContentReaderLua::ARContent make(const std::string& configFile, const ArchivePtr& archive, const ContentContext&)
    {
        // Throws before anything is recorded or created, so that a failed load has no node to add.
        if (fail)
            throw std::runtime_error("the engine failed");
        config = archive->loadFileToString(configFile);
        osg::ref_ptr node = new osg::Group;
        node->setName(configFile);
        return {node, [this] { attached = true; }};
    }

    bool fail = false;
    bool attached = false;
    std::string config;
};

class Content : public Test {
protected:
    Content()
    {
        // These loads need no camera; the preprocessing that opens one is tested with the AR node.
        PackReaderRegistry::instance().setPreprocessor(nullptr);
        // The factory belongs to the reader class, not to an object, and this one captures the
        // fixture. The destructor therefore clears it, or a later load would call into a destroyed
        // fixture.
        NQIContentReaderLua::setARNodeFactory(
            [this](const std::string& file, const ArchivePtr& archive, const ContentContext& context) {
                return engine_.make(file, archive, context);
            });
    }

    ~Content() override { NQIContentReaderLua::setARNodeFactory(nullptr); }

    void load(const fs::path& source, int flags = ContentContext::LOAD_ALL)
    {
        // A package directory is passed with the suffix ".:dir:", which names no real file. The
        // stream then just fails to open, without an exception, and the reader has to go by
        // `sourceName`.
        std::ifstream stream(source, std::ios::binary);
        ContentContext context;
        context.sourceName = source.string();
        context.sceneRoot = root_;
        context.camera = camera_;
        context.loadFlags = flags;
        PackReaderRegistry::instance().readPackage(stream, context);
    }

    void loadPackage(const PackageFiles& files, int flags = ContentContext::LOAD_ALL)
    {
        makeDirectoryPackage(folder_ / "package", files);
        load((folder_ / "package").string() + ".:dir:", flags);
    }

    FakeEngine engine_;
    TemporaryDirectory folder_;
    osg::ref_ptr<osg::Group> root_ = new osg::Group;
    osg::ref_ptr<osg::Camera> camera_ = new osg::Camera;
};

TEST_F(Content, APackageShowsTheNodeOfItsConfiguration)
{
    loadPackage({{"ar.xml", "<markers/>"}});
    ASSERT_EQ(root_->getNumChildren(), 1U);
    EXPECT_EQ(root_->getChild(0)->getName(), "ar.xml");
    EXPECT_EQ(engine_.config, "<markers/>");
    EXPECT_TRUE(engine_.attached);
}

TEST_F(Content, APackageAddsNothingWithoutConfigurationOrSceneFlag)
{
    loadPackage({{"package.xml", "<package version='2.0' cert='cert.pem'/>"}});
    // Clears the scene bit and keeps the other flags, so a package that has a configuration still
    // adds no node.
    loadPackage({{"ar.xml", "<markers/>"}}, ContentContext::LOAD_ALL & ~ContentContext::LOAD_SCENE);
    EXPECT_EQ(root_->getNumChildren(), 0U);
    EXPECT_FALSE(engine_.attached);
}

TEST_F(Content, APackageThatFailsLeavesTheSceneAlone)
{
    engine_.fail = true;
    // The exception of the engine comes through with its own type. Without a factory, the reader
    // itself refuses with a ContentException.
    EXPECT_THROW(loadPackage({{"ar.xml", "<markers/>"}}), std::runtime_error);
    NQIContentReaderLua::setARNodeFactory(nullptr);
    const auto loadWithoutEngine = [&] { loadPackage({{"ar.xml", "<markers/>"}}); };
    EXPECT_THAT(loadWithoutEngine, ThrowsMessage<ContentException>(HasSubstr("no AR engine")));
    EXPECT_EQ(root_->getNumChildren(), 0U);
}

TEST_F(Content, ASceneFileStandsConvertedAndInViewUnderTheRoot)
{
    osg::ref_ptr model = new osg::Geode;
    // The quad spans (10, 20, 30) to (14, 22, 30), so its middle is (12, 21, 30). It lies away
    // from the origin, so a view that is not moved to it would miss it.
    model->addDrawable(osg::createTexturedQuadGeometry({10, 20, 30}, {4, 0, 0}, {0, 2, 0}));
    model->getOrCreateStateSet()->setAttributeAndModes(new osg::Material);
    // The extension is in capitals, so the load also shows that its case does not matter.
    const fs::path file = folder_ / "model.OSGT";
    ASSERT_TRUE(osgDB::writeNodeFile(*model, file.string()));
    // At the far distance 2 this view is 2 * 2 * tan(20°) = 1.46 high and 2.59 wide, too small for
    // a quad of 4 by 2. Loading must therefore change the projection as well as the view.
    camera_->setProjectionMatrixAsPerspective(40, 16.0 / 9.0, 1, 2);

    load(file);
    ASSERT_EQ(root_->getNumChildren(), 1U);
    const osg::Node& loaded = *root_->getChild(0);
    EXPECT_THAT(loaded.getStateSet()->getUniform("nq_MaterialDiffuse"), NotNull());

    // OSG multiplies row vectors from the left, so the view comes first and the projection second.
    // Multiplying a Vec3d also divides by w, so a visible point has each coordinate between -1 and
    // 1.
    const osg::Matrixd toClip = camera_->getViewMatrix() * camera_->getProjectionMatrix();
    for (const osg::Vec3d corner : {osg::Vec3d(10, 20, 30), osg::Vec3d(14, 22, 30), osg::Vec3d(12, 21, 30)}) {
        const osg::Vec3d clip = corner * toClip;
        for (double coordinate : {clip.x(), clip.y(), clip.z()})
            EXPECT_THAT(coordinate, AllOf(Gt(-1), Lt(1))) << corner.x() << " " << corner.y();
    }
    const osg::Vec3d middle = osg::Vec3d(12, 21, 30) * toClip;
    EXPECT_NEAR(middle.x(), 0, 1e-9);
    EXPECT_NEAR(middle.y(), 0, 1e-9);
}

// One file exists with unreadable content and the other does not exist; both end in the same
// exception type and leave the root empty.
TEST_F(Content, ASceneFileThatCannotBeReadIsRefused)
{
    writeFile(folder_ / "broken.ply", "not a scene");
    EXPECT_THROW(load(folder_ / "broken.ply"), ContentException);
    EXPECT_THROW(load(folder_ / "absent.obj"), ContentException);
    EXPECT_EQ(root_->getNumChildren(), 0U);
}

TEST(DefaultLights, LightTheSceneFromTheEye)
{
    const osg::ref_ptr scene = new osg::Group;
    scene->addChild(new osg::Group);
    setupDefaultLights(*scene);

    ASSERT_EQ(scene->getNumChildren(), 2U);
    // The lights come first, before the child that the scene already had. The absolute reference
    // frame ignores the view matrix, which keeps the light at the eye as the camera moves.
    const auto* eye = scene->getChild(0)->asTransform();
    ASSERT_THAT(eye, NotNull());
    EXPECT_EQ(eye->getReferenceFrame(), osg::Transform::ABSOLUTE_RF);
    const auto* source = dynamic_cast<const osg::LightSource*>(eye->getChild(0));
    ASSERT_THAT(source, NotNull());
    EXPECT_EQ(source->getLight()->getLightNum(), 0);
    const osg::StateSet& state = *scene->getStateSet();
    // A mode value is a set of bits that may carry more than ON, so the bit is tested instead of
    // the whole value.
    EXPECT_TRUE(state.getMode(GL_LIGHTING) & osg::StateAttribute::ON);
    EXPECT_TRUE(state.getMode(GL_LIGHT0) & osg::StateAttribute::ON);
    EXPECT_THAT(state.getAttribute(osg::StateAttribute::BLENDFUNC), NotNull());
}

} // namespace
