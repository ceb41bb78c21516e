/*
 * Packages of markers and Lua scripts are loaded into a real engine, which is fed drawn pictures
 * and stepped frame by frame. EngineRig owns the pieces: its constructor registers the Lua
 * handlers, init then reads the configuration and runs the scripts, and frames may follow. Scripts
 * report by naming the two root nodes of the scene, and the tests read those names back as a log.
 * Other tests check the projection matrix, the messages of refused settings and the loading of
 * pictures.
 */
#include "runtime/AREngine.h"
#include "ArPackage.h"
#include "nqar2/Clock.h"
#include "nqxml/Document.h"
#include "nqxml/XmlError.h"
#include "runtime/ArchiveLoader.h"
#include "runtime/LuaContext.h"
#include "runtime/LuaHandlers.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <opencv2/imgcodecs.hpp>
#include <osgGA/EventQueue>

#include <cmath>
#include <sstream>
#include <thread>

using namespace nqi;
using namespace test;
using namespace testing;

namespace {

/// An engine over a FeedInput, with the Lua handlers of a package when it has scripts. Frames are fed with the
/// clock's time stamps.
class EngineRig {
public:
    // Does not read the configuration yet: that is left to init, so that a test can build the rig
    // first and then expect init alone to throw.
    explicit EngineRig(ArPackage package, bool withCamera = true)
        : package_(std::move(package)), camera_(withCamera ? new osg::Camera : nullptr)
    {
        // Uses package_, as the parameter has been moved from by now. The handlers have to be
        // registered before init meets the handler elements of the configuration.
        engine->addHandlerConstructor(std::make_shared<LuaHandlerConstructor>(
            engine, package_.archive,
            NQILuaContext(package_.archive, nullptr, -1, nullptr, BasicLuaContext::PACKAGE_SCRIPT)));
    }

    void init()
    {
        std::istringstream text(package_.config);
        // The document is a member, so the nodes whose root goes to the engine live as long as the
        // rig. The stream and the loader end with this method.
        document_ = std::make_unique<nqxml::Document>(text);
        ArchiveLoader loader(package_.archive, nqar::FileLoader::getDefault());
        engine->init(document_->getRootNode(), input_, &loader, camera_.get());
    }

    /// Feeds frames and runs the engine's frame until the condition holds.
    template <class Condition>
    [[nodiscard]] bool frameUntil(bool withMarker, Condition condition)
    {
        // The picture is drawn once and fed again on each round; just its time stamp moves on.
        // Returns what waitUntil returns, so false means that the condition did not come to hold
        // in time.
        const cv::Mat picture = markerPicture(withMarker);
        return waitUntil([&] {
            input_->feed(picture, nqar::getTime());
            std::this_thread::sleep_for(frameInterval);
            frame();
            return condition();
        });
    }

    // Steps the engine without feeding a picture, which is enough for tests of frame functions.
    void frame() { energy_->update(*node_); }

    // The pause between feeding a picture and running the frame, so successive pictures are at
    // least 30 ms apart.
    static constexpr std::chrono::milliseconds frameInterval{30};

    /// What the scripts wrote into the names of the roots.
    std::string log() const { return engine->getModelsRoot()->getName(); }
    std::string sceneName() const { return engine->getSceneRoot()->getName(); }

    // Reads through camera_, so it needs a rig built with a camera. It returns a reference to the
    // live matrix; a test that compares before and after must copy it.
    const osg::Matrixd& projection() const { return camera_->getProjectionMatrix(); }

    // Declared ahead of the private members and so constructed before them: energy_ is given this
    // pointer when it is built.
    std::shared_ptr<AREngine> engine = std::make_shared<AREngine>();

private:
    /// Runs the update callback as the update traversal would.
    struct Energy : AREngineEnergy {
        using AREngineEnergy::AREngineEnergy;
        // Calls the callback directly with no visitor, so neither a viewer nor a traversal is
        // needed.
        void update(osg::Node& node) { (*this)(&node, nullptr); }
    };

    ArPackage package_;
    osg::ref_ptr<osg::Camera> camera_;
    nqar::ref_ptr<ar::FeedInput> input_{new ar::FeedInput};
    std::unique_ptr<nqxml::Document> document_;
    osg::ref_ptr<Energy> energy_{new Energy(engine)};
    osg::ref_ptr<osg::Group> node_{new osg::Group};
};

/// Keeps the events of the scripts in the models root's name: "found <id> <appearance>", "pose" once for a run of
/// poses, "lost <id>"; the last position goes into the scene root's name.
const std::string recorder = R"(
    local events = {}
    function note(text)
        if text ~= "pose" or events[#events] ~= "pose" then
            events[#events + 1] = text
        end
        nqar:modelsRoot():setName(table.concat(events, ","))
    end
    function onFound(id, appearance)
        note("found " .. id .. " " .. appearance .. " visible " .. nqar:countVisibleMarkers())
        return function(id, appearance, position, rotation)
                   note("pose")
                   nqar:sceneRoot():setName(string.format("%.1f %.1f %.1f", position:x(), position:y(), position:z()))
               end,
               function(id) note("lost " .. id .. " visible " .. nqar:countVisibleMarkers()) end
    end
)";

// The script is loaded during init, while the function named by launch is called when the marker
// is found.
const std::string launchOnFound = "<script>main.lua</script><launch>onFound</launch>";

TEST(ArchiveLoader, ReadsPicturesFromThePackageInGreyAndLeavesOtherNamesToTheFallback)
{
    // Stands in for the default loader and records the last path it was asked for. Its answer is 2
    // rows by 3 columns, so a width of 3 identifies a picture that came from here.
    struct Fallback : nqar::FileLoader {
        nqar::Image loadImage(const std::string& path) override
        {
            asked = path;
            return nqar::Image(cv::Mat(2, 3, CV_8UC1, cv::Scalar(7)));
        }
        std::string asked;
    } fallback;
    ArPackage package("");
    package.add("broken.png", "no picture");
    ArchiveLoader loader(package.archive, fallback);

    const nqar::Image pattern = loader.loadImage("patterns/1.png");
    // Checked before the norm, since the two matrices must have the same type to be subtracted. An
    // infinity norm of 0 means that no pixel differs at all.
    EXPECT_EQ(pattern.getMat().channels(), 1);
    EXPECT_EQ(cv::norm(pattern.getMat(), ar::dashDotPattern(1), cv::NORM_INF), 0);
    EXPECT_TRUE(fallback.asked.empty());

    EXPECT_EQ(loader.loadImage("elsewhere.png").getMat().cols, 3);
    EXPECT_EQ(fallback.asked, "elsewhere.png");
    // The name is in the package, so bytes that are no picture are an error that names the file,
    // and not a reason to ask the fallback.
    EXPECT_THAT([&] { loader.loadImage("broken.png"); }, ThrowsMessage<std::exception>(HasSubstr("broken.png")));
}

TEST(AREngine, ReadsItsViewSettingsIntoTheProjection)
{
    const double fx = focalX(), fy = focalY();
    // The viewport widens in the direction where the screen's shape exceeds the picture's. On 16:9
    // the 4:3 picture keeps its width, and the height grows by (16/9) / (4/3) = 4/3; on a square
    // screen the width grows by (4/3) / 1. The near plane of 0.01 is held as a float, hence
    // 0.009999999776482582 as a double. The spaces around 20 are allowed.
    const struct {
        const char* what;
        std::string settings;
        AREngine::Rectangle viewport;
        double near, far;
    } cases[] = {
        // The camera's 4:3 picture on a 4:3 screen, and the defaults.
        {"defaults", "", {-1, -1, 1, 1}, 0.009999999776482582, 10.0},
        {"wide screen", "<screen_ratio>1.7777777777777777</screen_ratio>", {-1, -4 / 3.0, 1, 4 / 3.0}, 0.01f, 10},
        {"square screen", "<screen_ratio>1</screen_ratio>", {-4 / 3.0, -1, 4 / 3.0, 1}, 0.01f, 10},
        {"viewport",
         "<viewport left='-2' right='1' bottom='-0.5' top='1.5'/><near>0.5</near><far> 20 </far>",
         {-2, -0.5, 1, 1.5},
         0.5,
         20},
    };
    for (const auto& [what, settings, viewport, near, far] : cases) {
        SCOPED_TRACE(what);
        EngineRig rig(ArPackage("", settings));
        rig.init();
        const AREngine::Rectangle& read = rig.engine->getViewport();
        EXPECT_DOUBLE_EQ(read.left, viewport.left);
        EXPECT_DOUBLE_EQ(read.bottom, viewport.bottom);
        EXPECT_DOUBLE_EQ(read.right, viewport.right);
        EXPECT_DOUBLE_EQ(read.top, viewport.top);
        EXPECT_EQ(rig.engine->getNear(), near);
        EXPECT_EQ(rig.engine->getFar(), far);

        const osg::Matrixd& projection = rig.projection();
        // For the viewport from -2 to 1 and -0.5 to 1.5 the two scales are 3 * fx and 2 * fy. The
        // expected values pass through float because the comparison is exact.
        EXPECT_EQ(projection(0, 0), static_cast<float>((viewport.right - viewport.left) * fx));
        EXPECT_EQ(projection(1, 1), static_cast<float>((viewport.top - viewport.bottom) * fy));
        // With near 0.5 and far 20 this is -20.5 / 19.5, about -1.051, and the depth offset below
        // is -20 / 19.5, about -1.026.
        EXPECT_EQ(projection(2, 2), static_cast<float>(-(far + near) / (far - near)));
        // Makes the projection a perspective one: the divisor becomes the distance along the
        // negative z axis.
        EXPECT_EQ(projection(2, 3), -1);
        EXPECT_EQ(projection(3, 2), static_cast<float>(-2 * far * near / (far - near)));
        EXPECT_EQ(projection(2, 0), 0); // The principal point plays no part.
    }
}

TEST(AREngine, RefusesIncompleteViewSettings)
{
    // Besides missing parts, the cases cover text after a number, hexadecimal, zero, negative, nan
    // and infinity. Values that are each fine can still be refused together: near 5 with far 1,
    // and near equal to far, which would divide by zero in the projection.
    const struct {
        const char* settings;
        const char* message;
    } cases[] = {
        {"<viewport left='-1' right='1' bottom='-1'/>", "`viewport' node should have a `top' attribute"},
        {"<near></near>", "near"},
        // Each number whole, finite and in its range, named with the text as written.
        {"<near>close</near>", "element `near' is \"close\", and must be a finite number above 0"},
        {"<far> 20m</far>", "element `far' is \" 20m\""},
        {"<near>0x10</near>", "element `near' is \"0x10\""},
        {"<near>0</near>", "element `near' is \"0\""},
        {"<far>-10</far>", "element `far' is \"-10\""},
        {"<near>nan</near>", "element `near' is \"nan\""},
        {"<far>inf</far>", "element `far' is \"inf\""},
        {"<near>5</near><far>1</far>", "the near plane (5) must lie before the far one (1)"},
        {"<near>2</near><far>2</far>", "must lie before the far one"},
        {"<screen_ratio>wide</screen_ratio>", "element `screen_ratio' is \"wide\""},
        {"<viewport left='-1' right='1' bottom='-1' top='1x'/>", "attribute `top' of `viewport' is \"1x\""},
    };
    for (const auto& [settings, message] : cases) {
        SCOPED_TRACE(settings);
        EngineRig rig(ArPackage("", settings));
        // The settings are read in init, so building the rig has to succeed even with bad ones.
        // The exact type matters too: another exception with the same text would fail.
        EXPECT_THAT([&] { rig.init(); }, ThrowsMessage<nqxml::XmlError>(HasSubstr(message)));
    }
}

TEST(AREngine, FollowsTheWindowShapeUnlessTheWindowHasNoHeight)
{
    // The viewport of 6 by 6 differs from anything a window shape gives, so the checks below show
    // that a resize replaces the configured one.
    EngineRig rig(ArPackage("", "<viewport left='-3' right='3' bottom='-3' top='3'/>"));
    rig.init();
    const osg::ref_ptr<osgGA::EventQueue> events = new osgGA::EventQueue;
    struct : osgGA::GUIActionAdapter {
        void requestRedraw() override {}
        void requestContinuousUpdate(bool) override {}
        void requestWarpPointer(float, float) override {}
    } noActions;
    const osg::ref_ptr<AREngine::ResizeHandler> handler = rig.engine->getResizeHandler();
    // Sends a real resize event through the handler, and returns whether the handler claimed it.
    const auto resize = [&](int width, int height) {
        const osg::ref_ptr<osgGA::GUIEventAdapter> event = events->windowResize(0, 0, width, height);
        return handler->handle(*event, noActions);
    };

    EXPECT_FALSE(resize(1280, 720)); // Never consumed.
    // 1280 by 720 is 16:9, so the height factor is 2 * 4/3, about 2.667, and the width factor goes
    // back to 2.
    EXPECT_EQ(rig.projection()(1, 1), static_cast<float>(2 * (16 / 9.0) / (4 / 3.0) * focalY()));
    EXPECT_EQ(rig.projection()(0, 0), static_cast<float>(2 * focalX()));
    // A copy, since projection() refers to the camera's own matrix and would otherwise be compared
    // with itself.
    const osg::Matrixd wide = rig.projection();
    // A window of height 0 has no ratio to divide out; the event must leave the matrix exactly as
    // it was.
    EXPECT_FALSE(resize(1280, 0));
    EXPECT_EQ(rig.projection(), wide);

    // The ratio can be set directly as well: 1 is narrower than 4:3, so now the width is scaled by
    // 4/3 and the height returns to 2.
    rig.engine->setScreenRatio(1);
    EXPECT_EQ(rig.projection()(0, 0), static_cast<float>(2 * (4 / 3.0) * focalX()));
    EXPECT_EQ(rig.projection()(1, 1), static_cast<float>(2 * focalY()));

    // Leaves rig.engine null, so nothing after this may use the rig's accessors that go through
    // it. The handler stays alive through its own reference.
    rig.engine.reset(); // The viewer may keep the handler longer.
    EXPECT_FALSE(resize(640, 480));
}

TEST(LuaMarkerHandlers, ScriptsReceiveFoundPosesAndLostInOrder)
{
    ArPackage package(luaMarker(1, launchOnFound));
    package.add("main.lua", recorder);
    EngineRig rig(package);
    rig.init();
    EXPECT_EQ(rig.engine->getVisibleMarkers(), 0);

    // The recorder folds a run of poses into one entry, so the log stays the same however many
    // frames the wait takes. The marker already counts as visible when the found function runs.
    ASSERT_TRUE(rig.frameUntil(true, [&] { return rig.log() == "found 1 1 visible 1,pose"; })) << rig.log();
    EXPECT_EQ(rig.engine->getVisibleMarkers(), 1);
    ar::Camera camera;
    const ar::Pose pose = ar::facingPose(2, 160, 20, 0, 0, {320, 240});
    std::ostringstream expected;
    expected.precision(1);
    // One fixed decimal, as in the "%.1f" of the script, so both sides round alike and can be
    // compared as text.
    expected << std::fixed << pose.position[0] << " " << pose.position[1] << " " << pose.position[2];
    EXPECT_EQ(rig.sceneName(), expected.str());

    ASSERT_TRUE(rig.frameUntil(false, [&] { return rig.log().ends_with("lost 1 visible 0"); })) << rig.log();
    EXPECT_EQ(rig.engine->getVisibleMarkers(), 0);
    // The same marker found again is a new appearance, 2, and onFound is called anew to give the
    // functions for it.
    ASSERT_TRUE(rig.frameUntil(true, [&] { return rig.log().ends_with("found 1 2 visible 1,pose"); })) << rig.log();
    // The whole sequence once more, as ends_with alone would miss a doubled or misplaced entry
    // earlier in the log.
    EXPECT_EQ(rig.log(), "found 1 1 visible 1,pose,lost 1 visible 0,found 1 2 visible 1,pose");
}

} // namespace

namespace {

TEST(LuaMarkerHandlers, GiveEachGroupAVMOfItsOwnAndCallInitWithTheHandlerElement)
{
    // Marker 2 names no script and no group, so it shares the machine of marker 1 and finds setup
    // there. Its launch names a function that does not exist, which does no harm because init
    // returns the function to use. Marker 4 has no handler at all.
    ArPackage package(luaMarker(1, "<script>zero.lua</script><launch>onFound</launch>") +
                      luaMarker(2, "<init>setup</init><launch>missing</launch><extra>value</extra>") +
                      luaMarker(3, "<script>one.lua</script><launch>onFound</launch>") + "<marker id='4'/>");
    // The group of marker 3 is set below: the attribute goes on its handler element.
    package.config.replace(package.config.find("<script>one.lua"), 0, "");
    // Searches for the handler tag together with its script, so the group attribute lands on
    // marker 3 and not on the first handler of the text.
    const auto third = package.config.find("<handler type='lua-handler'><script>one.lua");
    package.config.replace(third, std::string("<handler type='lua-handler'>").size(),
                           "<handler type='lua-handler' group='1'>");
    package.add("ar.xml", package.config);
    package.add("zero.lua", R"(
        shared = "zero"
        function onFound() end
        function setup(config)
            nqar:modelsRoot():setName(config:getValue("group") .. "/" .. config:getSubTreeByKey("extra"):value())
            return onFound
        end
    )");
    package.add("one.lua", R"(
        nqar:sceneRoot():setName(tostring(shared))
        function onFound() end
    )");
    EngineRig rig(package);
    rig.init();
    // The missing group attribute reads as an empty string, which leaves "/value", and the value
    // of extra proves that setup got its own handler element.
    EXPECT_EQ(rig.log(), "/value");    // The second handler of group 0, without group attribute or script.
    EXPECT_EQ(rig.sceneName(), "nil"); // Group 1 does not see the globals of group 0.
}

TEST(LuaMarkerHandlers, FailuresAtLoadStopThePackageAndNameTheScript)
{
    // The failures come at different steps: compiling the script, running it, finding neither
    // launch nor init, and calling an init that returns 1 where a function is needed. Those inside
    // the script must name main.lua and its line.
    const struct {
        const char* what;
        std::string handler;
        std::string script;
        const char* message;
    } cases[] = {
        {"syntax", launchOnFound, "function onFound(", "Failed to load chunk: main.lua:1:"},
        {"run time", launchOnFound, "error('broken')", "main.lua:1: broken"},
        {"no handler function", "<script>main.lua</script>", "", "`handler' node"},
        {"init returns no function", "<script>main.lua</script><init>setup</init>", "function setup() return 1 end",
         "Function returned a value of unexpected type"},
    };
    for (const auto& [what, handler, script, message] : cases) {
        SCOPED_TRACE(what);
        ArPackage package(luaMarker(1, handler));
        package.add("main.lua", script);
        EngineRig rig(package);
        EXPECT_THAT([&] { rig.init(); }, ThrowsMessage<std::exception>(HasSubstr(message)));
    }
}

TEST(LuaMarkerHandlers, AnErrorInAHandlerCostsThatReportOnly)
{
    // Wraps the recorder's functions: the first pose raises an error before it reaches the
    // recorder, and later ones pass through. The expected log with a pose thus needs a second
    // report to arrive, and its single "found" shows that the marker was not started over.
    ArPackage package(luaMarker(1, launchOnFound));
    package.add("main.lua", recorder + R"(
        local found = onFound
        local poses = 0
        function onFound(id, appearance)
            local pose, lost = found(id, appearance)
            return function(...)
                       poses = poses + 1
                       if poses == 1 then error("first pose") end
                       pose(...)
                   end, lost
        end
    )");
    EngineRig rig(package);
    rig.init();
    internal::CaptureStderr();
    const bool posed = rig.frameUntil(true, [&] { return rig.log() == "found 1 1 visible 1,pose"; });
    // Ends the capture before the assertion, which may leave the test early and would then leave
    // stderr captured.
    const std::string errors = internal::GetCapturedStderr();
    ASSERT_TRUE(posed) << rig.log();
    // Named by the function's place and the marker, in the log.
    EXPECT_THAT(errors, HasSubstr("[nq_nqi.nqi.LuaInstanceHandler] [error] The pose function of main.lua:"));
    EXPECT_THAT(errors, HasSubstr(" of marker 1 failed: main.lua:"));
    EXPECT_THAT(errors, HasSubstr("first pose"));
}

/// Two groups whose scripts register frame functions.
ArPackage framePackage(const std::string& zero, const std::string& one)
{
    ArPackage package(luaMarker(1, "<script>zero.lua</script><launch>onFound</launch>"));
    // Inserted before the end of the map, so its handler is the last in the text and the search
    // from the end finds it for the group attribute. The two scripts get different roots, so the
    // groups never overwrite each other's name.
    const std::string second = luaMarker(2, "<script>one.lua</script><launch>onFound</launch>");
    package.config.insert(package.config.find("</map>"), second);
    package.config.replace(package.config.rfind("<handler type='lua-handler'>"),
                           std::string("<handler type='lua-handler'>").size(),
                           "<handler type='lua-handler' group='1'>");
    package.add("ar.xml", package.config);
    package.add("zero.lua", "function onFound() end\nlocal root = nqar:modelsRoot()\n" + zero);
    package.add("one.lua", "function onFound() end\nlocal root = nqar:sceneRoot()\n" + one);
    return package;
}

/// The log of group 0 and the name of the scene root after the frames of the package of framePackage.
std::pair<std::string, std::string> namesAfter(int frames, const std::string& zero, const std::string& one)
{
    EngineRig rig(framePackage(zero, one));
    rig.init();
    // Runs exactly this many frames and feeds no picture, so the counts in the names are exact and
    // no marker is ever found.
    for (int frame = 0; frame < frames; ++frame)
        rig.frame();
    return {rig.log(), rig.sceneName()};
}

using Names = std::pair<std::string, std::string>;

// Group 0 is asked first. In frame 1 it returns false and group 1 counts to 1; in frames 2 and 3
// its count is at least 2, so it returns true and group 1 is passed over. That gives "first 3" and
// "second 1". The function for CAMERA_OFF must not run, or its name would show.
TEST(AREvents, AFrameFunctionThatReturnsTrueConsumesTheFrame)
{
    const char* const zero = R"(
        local calls = 0
        nqar:handleEvents(2, function(event)
            assert(type(event) == "userdata" and event ~= 2)
            calls = calls + 1
            root:setName("first " .. calls)
            return calls >= 2
        end)
        nqar:handleEvents(nqi.nqar.CAMERA_OFF, function() root:setName("camera off") return false end)
    )";
    const char* const one = R"(
        local calls = 0
        nqar:handleEvents(2, function() calls = calls + 1 root:setName("second " .. calls) return false end)
    )";
    EXPECT_EQ(namesAfter(3, zero, one), Names("first 3", "second 1"));
}

// The function of group 0 returns nothing where a boolean is needed. It has counted by then, so it
// reaches 3 and evidently stays registered, while group 1 is not reached in any of the three
// frames and its root keeps an empty name.
TEST(AREvents, AFailingFrameFunctionEndsThatFramesDispatchOnly)
{
    const char* const zero = R"(
        local calls = 0
        nqar:handleEvents(2, function() calls = calls + 1 root:setName("first " .. calls) end)
    )";
    const char* const one = R"(
        nqar:handleEvents(2, function() root:setName("second") return false end)
    )";
    EXPECT_EQ(namesAfter(3, zero, one), Names("first 3", ""));
}

// Lua finalizes an unreachable object in one collection and frees it in the next, hence two calls.
// After that the name of the models root stays empty, while group 1, with an interface of its own,
// goes on counting to 2.
TEST(AREvents, TheEngineNeverCallsTheFunctionsOfACollectedInterface)
{
    const char* const zero = R"(
        nqar:handleEvents(2, function() root:setName("called") return false end)
        nqar = nil
        collectgarbage()
        collectgarbage()
    )";
    const char* const one = R"(
        local calls = 0
        nqar:handleEvents(2, function() calls = calls + 1 root:setName("second " .. calls) return false end)
    )";
    EXPECT_EQ(namesAfter(2, zero, one), Names("", "second 2"));
}

} // namespace
