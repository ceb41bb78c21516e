/*
 * Runs AR nodes and package scripts against a video server whose one camera replays a picture
 * file. The fixture puts the picture in place and starts the server; a test then builds a package
 * in memory, gives it to an ARNodeLua with camera index 0, and drives update traversals until the
 * effect of a script shows in the scene graph. Other tests leave the node out and go through the
 * package reader, or through the cam object of a package VM. Frames and poses arrive in their own
 * time, so results that depend on them are polled for with waitUntil.
 */
#include "runtime/ARNode.h"
#include "ArPackage.h"
#include "nqar2/VideoDriver_OpenCV.h"
#include "nqar2/VideoServer.h"
#include "nqar2/VideoTexture.h"
#include "packages/PackReaderRegistry.h"
#include "runtime/LuaContext.h"
#include "runtime/NqiConversions.h"
#include "runtime/Viewer.h"
#include "support/Files.h"
#include "support/Packages.h"
#include "support/Scripts.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <opencv2/imgcodecs.hpp>
#include <osgUtil/UpdateVisitor>

#include <cstdlib>
#include <cstring>

using namespace nqi;
using namespace test;
using namespace testing;

namespace {

/// The process's video server with one camera, which replays a picture of marker 1.
class LiveCamera : public Test {
protected:
    // The picture and the variable that names it are both in place before the server starts and
    // the driver is registered, so the camera can be found at either step. It gets index 0, the
    // one valid index in these tests.
    LiveCamera()
    {
        cv::imwrite(picture.string(), markerPicture());
        ::setenv("NQ_CAMERAS", picture.string().c_str(), 1);
        nqar::VideoServer::init();
        nqar::VideoServer::instance()->registerDriver(new nqar::VideoDriver_OpenCV);
    }

    // The body of a destructor runs before the members are destroyed, so the server shuts down
    // while the folder with its picture still exists.
    ~LiveCamera() override
    {
        nqar::VideoServer::deinit();
        ::unsetenv("NQ_CAMERAS");
    }

    /// Runs the update traversal of the node until the condition holds.
    template <class Condition>
    [[nodiscard]] bool updateUntil(osg::Node& node, Condition condition)
    {
        // One visitor serves every pass. The condition is checked right after each traversal, so a
        // change that a script makes during a pass counts at once.
        osgUtil::UpdateVisitor update;
        return waitUntil([&] {
            node.accept(update);
            return condition();
        });
    }

    // Must stay declared before `picture`, whose initialiser uses it: members are initialised in
    // the order of their declaration.
    TemporaryDirectory folder;
    const std::filesystem::path picture = folder / "desk.png";
};

// The launch function returns two functions, and the first is called with the pose. It renames the
// models root, so the name "pose 1" shows that marker 1 got all the way from the camera picture to
// the script.
TEST_F(LiveCamera, TheNodeOfAPackageRunsItsScriptsOnTheSelectedCamera)
{
    ArPackage package(luaMarker(1, "<script>main.lua</script><launch>onFound</launch>"));
    package.add("main.lua", R"(
        function onFound(id, appearance)
            return function(id, appearance, position) nqar:modelsRoot():setName("pose " .. id) end, function() end
        end
    )");
    const osg::ref_ptr<ARNode> node = new ARNodeLua;
    EXPECT_EQ(node->getName(), "ARNodeLua");
    ASSERT_EQ(node->getNumChildren(), 1u);
    EXPECT_EQ(node->getChild(0), node->getAREngine()->getSceneRoot());

    ContentContext context;
    context.camera_index = 0;
    const osg::ref_ptr<osg::Camera> camera = new osg::Camera;
    context.camera = camera;
    node->init("ar.xml", package.archive, context);
    const osg::Group* models = node->getAREngine()->getModelsRoot();
    EXPECT_TRUE(updateUntil(*node, [&] { return models->getName() == "pose 1"; }));
    // Element (2, 3) is 0 in an identity or orthographic matrix and non-zero in a perspective one,
    // so the fresh camera must have been given a perspective projection.
    EXPECT_NE(camera->getProjectionMatrix()(2, 3), 0);
}

// The pose function runs inside the update traversal of the very node it removes. The scene root
// of the engine is a child of the ARNode, so its parent 0 is that node, and the parent of that is
// the viewer's root. The traversal must survive the removal and still get past the sibling.
TEST_F(LiveCamera, APoseFunctionMayTakeItsOwnNodeOutOfTheScene)
{
    ArPackage package(luaMarker(1, "<script>main.lua</script><launch>onFound</launch>"));
    package.add("main.lua", R"(
        function onFound(id, appearance)
            return function()
                       local node = nqar:sceneRoot():getParent(0)
                       node:getParent(0):removeChild(node)
                       collectgarbage()
                   end,
                   function() end
        end
    )");
    Viewer viewer(nullptr);
    osg::Group& root = *viewer.getSceneRoot();
    // An observer does not keep the node alive; it only tells whether the node still exists.
    osg::observer_ptr<ARNode> watch;
    {
        // The local reference ends with this block, which leaves the scene to keep the node alive.
        const osg::ref_ptr<ARNode> node = new ARNodeLua;
        ContentContext context;
        context.camera_index = 0;
        node->init("ar.xml", package.archive, context);
        // Behind it, a sibling that the traversal still reaches.
        root.addChild(node);
        root.addChild(new osg::Group);
        watch = node;
    }
    // Two children went in, so a count of 1 means that the node is gone and the sibling is left.
    EXPECT_TRUE(updateUntil(root, [&] { return root.getNumChildren() == 1; }));
    EXPECT_FALSE(watch.valid());
}

TEST_F(LiveCamera, TheNodeGoesWithTheCameraThatShowsIt)
{
    // As in a viewer, whose camera holds the scene with the node in it.
    ArPackage package(luaMarker(1, "<script>main.lua</script><launch>onFound</launch>"));
    package.add("main.lua", "function onFound() end");
    osg::observer_ptr<ARNode> watch;
    {
        // The camera owns the node as its child, and the node is given the camera through the
        // context. If the node kept a counted reference back, the two would hold each other and
        // `watch` would stay valid after the block.
        const osg::ref_ptr<osg::Camera> camera = new osg::Camera;
        const osg::ref_ptr<ARNode> node = new ARNodeLua;
        camera->addChild(node);
        ContentContext context;
        context.camera_index = 0;
        context.camera = camera;
        node->init("ar.xml", package.archive, context);
        watch = node;
    }
    EXPECT_FALSE(watch.valid());
}

TEST_F(LiveCamera, TheNodeRefusesACameraThatIsNotThere)
{
    ArPackage package(luaMarker(1, "<script>main.lua</script><launch>onFound</launch>"));
    package.add("main.lua", "function onFound() end");
    // These are the neighbours of the valid index 0, one on each side. The node answers both with
    // the same message, unlike the package reader, which has a message of its own for -1.
    for (const int index : {-1, 1}) {
        SCOPED_TRACE(index);
        const osg::ref_ptr<ARNode> node = new ARNodeLua;
        ContentContext context;
        context.camera_index = index;
        EXPECT_THAT([&] { node->init("ar.xml", package.archive, context); },
                    ThrowsMessage<std::exception>("Selected video camera is no longer there."));
    }
}

TEST_F(LiveCamera, LoadingAPackageOpensTheSelectedCameraOrRefuses)
{
    ArPackage package(luaMarker(1, "<script>main.lua</script><launch>onFound</launch>"));
    PackageFiles files{{"ar.xml", package.config}, {"main.lua", "function onFound() end"}};
    // The directory package needs the pattern as a file too, since the configuration refers to it
    // by this path.
    files["patterns/1.png"] = package.archive->loadFileToString("patterns/1.png");
    makeDirectoryPackage(folder / "package", files);
    const auto load = [&](int cameraIndex, osg::Group& root) {
        // The stream stays empty, so the content can come only from the directory that
        // `sourceName` gives, marked by the suffix ".:dir:".
        std::istringstream stream;
        ContentContext context;
        context.sourceName = (folder / "package").string() + ".:dir:";
        context.sceneRoot = &root;
        context.camera_index = cameraIndex;
        PackReaderRegistry::instance().readPackage(stream, context);
    };

    const osg::ref_ptr<osg::Group> root = new osg::Group;
    // With no camera pointer in the context, -1 counts as no choice at all, while 1 is a choice
    // that does not exist; hence the two messages. Neither failure may leave a node under the
    // root.
    EXPECT_THAT([&] { load(-1, *root); }, ThrowsMessage<std::exception>("Neiser camera_ptr nor camera_index given!"));
    EXPECT_THAT([&] { load(1, *root); }, ThrowsMessage<std::exception>("Selected video camera is no longer there."));
    EXPECT_EQ(root->getNumChildren(), 0u);
    load(0, *root);
    ASSERT_EQ(root->getNumChildren(), 1u);
    EXPECT_EQ(root->getChild(0)->getName(), "ARNodeLua");
}

TEST_F(LiveCamera, ScriptsShowTheSelectedCameraAndLearnItsSize)
{
    const boost::intrusive_ptr<InplaceArchive> archive = new InplaceArchive;
    const auto vm = packageVM(NQILuaContext(archive, nullptr, 0, nullptr, BasicLuaContext::PACKAGE_SCRIPT));
    // Asking for the size before any capture is no script error: both values are 0 and a message
    // goes to stderr. This has to run before the first captureSelectedVideo.
    internal::CaptureStderr();
    run(*vm, "assert(cam:width() == 0 and cam:height() == 0)");
    EXPECT_THAT(internal::GetCapturedStderr(), HasSubstr("Trying to get width of non-opened camera!"));

    const osg::ref_ptr<osg::Group> shown = new osg::Group;
    // Gives the script a group that the C++ side also holds, so that the quads it adds can be
    // examined here.
    vm->setGlobal("shown", shown.get());
    // The two flags come together or not at all: without them and with both the call gives a quad,
    // but with a single one it raises an error that names the function.
    run(*vm, R"(
        mirrored = cam:captureSelectedVideo()
        upright = cam:captureSelectedVideo(false, true)
        assert(mirrored ~= upright and mirrored:getNumDrawables() == 1)
        shown:addChild(mirrored)
        shown:addChild(upright)
        local ok, message = pcall(cam.captureSelectedVideo, cam, true)
        assert(not ok and message:find("captureSelectedVideo"), message)
    )");
    // Each quad shows the camera's very picture.
    const cv::Mat camera = cv::imread(picture.string());
    ASSERT_EQ(shown->getNumChildren(), 2u);
    for (unsigned index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        auto* quad = dynamic_cast<nqar::VideoQuad*>(shown->getChild(index));
        ASSERT_THAT(quad, NotNull());
        // The first frame may not have arrived yet, so the texture is asked until it reports an
        // update. Only then is its image compared.
        ASSERT_TRUE(waitUntil([&] { return quad->getTexture()->update(); }));
        const osg::Image& image = *quad->getTexture()->getImage();
        ASSERT_EQ(image.s(), camera.cols);
        ASSERT_EQ(image.t(), camera.rows);
        int differing = 0;
        // Compares row by row, because either image may pad its rows. Three bytes for each of 640
        // pixels make 1920 bytes a row. Both quads are held to the same picture, so the flags must
        // not change the pixel data itself.
        for (int row = 0; row < camera.rows; ++row)
            differing += std::memcmp(image.data(0, row), camera.ptr(row), camera.cols * camera.elemSize()) != 0;
        EXPECT_EQ(differing, 0);
    }
    EXPECT_TRUE(waitUntil([&] {
        run(*vm, "size = cam:width() .. 'x' .. cam:height()");
        lua_getglobal(vm->state(), "size");
        // Copied into a string before the pop, since Lua guarantees the pointer only while the
        // value is on the stack.
        const std::string size = lua_tostring(vm->state(), -1);
        lua_pop(vm->state(), 1);
        return size == "640x480";
    }));
}

TEST_F(LiveCamera, EveryHandlerGroupCanShowTheSelectedCamera)
{
    // Each group's VM has a capture object of its own; the server hands each an input of its own on the one device.
    const boost::intrusive_ptr<InplaceArchive> archive = new InplaceArchive;
    const auto first = packageVM(NQILuaContext(archive, nullptr, 0, nullptr, BasicLuaContext::PACKAGE_SCRIPT));
    const auto second = packageVM(NQILuaContext(archive, nullptr, 0, nullptr, BasicLuaContext::PACKAGE_SCRIPT));
    // An initialiser list copies its elements, so it holds the addresses of the two VM pointers
    // instead of the pointers themselves.
    for (const auto* vm : {&first, &second})
        run(**vm, "quad = cam:captureSelectedVideo()");
    const auto sizeIn = [](nqlua::VM& vm) {
        run(vm, "size = cam:width() .. 'x' .. cam:height()");
        lua_getglobal(vm.state(), "size");
        const std::string size = lua_tostring(vm.state(), -1);
        lua_pop(vm.state(), 1);
        return size;
    };
    // Both VMs must report the size in the same poll, so neither capture may have stopped the
    // other.
    EXPECT_TRUE(waitUntil([&] { return sizeIn(*first) == "640x480" && sizeIn(*second) == "640x480"; }));
}

// The camera index is -1 and no script captures, so this test needs no video server. The script
// compares the objects it gets from `viewer` with the same ones set as globals from C++.
TEST(PackageGlobals, TheViewerIsThereWhenThePackageHasOne)
{
    const boost::intrusive_ptr<InplaceArchive> archive = new InplaceArchive;
    Viewer viewer(nullptr);
    const auto withViewer = packageVM(NQILuaContext(archive, &viewer, -1, nullptr, BasicLuaContext::PACKAGE_SCRIPT));
    withViewer->setGlobal("camera", viewer.getViewer()->getCamera());
    withViewer->setGlobal("scene", viewer.getViewer()->getSceneData());
    run(*withViewer, "assert(viewer:getCamera() == camera and viewer:getSceneData() == scene)");
    const auto without = packageVM(NQILuaContext(archive, nullptr, -1, nullptr, BasicLuaContext::PACKAGE_SCRIPT));
    run(*without, "assert(viewer == nil)");
}

TEST_F(LiveCamera, ScriptsCannotCaptureACameraThatIsNotThere)
{
    const boost::intrusive_ptr<InplaceArchive> archive = new InplaceArchive;
    // Building a VM with an index that has no camera succeeds; the index is refused only when the
    // script captures.
    const auto vm = packageVM(NQILuaContext(archive, nullptr, 1, nullptr, BasicLuaContext::PACKAGE_SCRIPT));
    run(*vm, R"(
        local ok, message = pcall(cam.captureSelectedVideo, cam)
        assert(message == "error: Cannot capture: Bad camera id given", message)
    )");
}

} // namespace
