// Films and animations that package scripts start play in a running viewer.

#include "bindings/osg/Conversions.h"
#include "lua/VM.h"
#include "packages/InplaceArchive.h"
#include "runtime/LuaContext.h"
#include "support/OffscreenViewer.h"
#include "support/Scripts.h"

#include <gmock/gmock.h>
#include <osg/Geode>
#include <osg/Geometry>

namespace {

/// A viewer whose whole picture is a quad named "screen", and a VM for a package of a red film and a model whose
/// animations move a transform for one second ("walk") or half a second ("run").
class ScriptedMedia : public testing::Test {
protected:
    ScriptedMedia()
    {
        const boost::intrusive_ptr<nqi::InplaceArchive> package = new nqi::InplaceArchive;
        // The package lists each file by its bare name, so scripts ask for "film.webm" without the
        // folder.
        for (const char* file : {"NQosgAV/film.webm", "osgAnimation/walk.osgt"})
            package->addExistingFile(std::string(NQ_LUA_TESTS) + "/" + file, std::filesystem::path(file).filename());
        nqi::NQILuaContext(package, nullptr, -1, nullptr, nqi::BasicLuaContext::PACKAGE_SCRIPT).setup(*vm);

        auto* screen = new osg::Geode;
        // The corner and the two edges cover -1 to 1 in x and y, so the centre of the picture
        // shows the film.
        screen->addDrawable(osg::createTexturedQuadGeometry({-1, -1, 0}, {2, 0, 0}, {0, 2, 0}));
        viewer.scene().addChild(screen);
        publish("screen", screen);
        publish("root", &viewer.scene());
    }

    // The node's type is deduced, so toLua receives the pointer with its own static type.
    template <class Node>
    void publish(const char* name, Node* node) const
    {
        nqlua::toLua(vm->state(), node);
        lua_setglobal(vm->state(), name);
    }

    void run(const std::string& source) const { test::run(*vm, source); }
    std::string evaluate(const std::string& expression) const { return test::evaluate(*vm, expression); }

    test::OffscreenViewer viewer{test::Pipeline::fixedFunction};
    std::shared_ptr<nqlua::VM> vm = nqlua::makeVM();
};

TEST_F(ScriptedMedia, AFilmFromThePackagePlaysOnAModel)
{
    // Looping keeps a short film from ending while the frames below are drawn, which would change
    // the status checked last.
    run(R"(
        local stream = std.stringstream()
        archive:loadFile("film.webm", stream)
        film = NQosgAV.WebMImageStream(stream)
        screen:getOrCreateStateSet():setTextureAttributeAndModes(0, film:createSuitableTexture())
        film:setLoopingMode(osg.ImageStream.LOOPING)
        film:play()
    )");
    // The red picture may take some frames to appear. The loop ends at the first one or after 100,
    // and the checks below tell which it was.
    for (int frame = 0; frame < 100 && viewer.draw().centre().r() < 0.9f; ++frame)
        ;
    EXPECT_GT(viewer.draw().centre().r(), 0.9f);
    EXPECT_LT(viewer.draw().centre().g(), 0.1f);
    EXPECT_EQ(evaluate("film:getStatus() == osg.ImageStream.PLAYING"), "true");
}

TEST_F(ScriptedMedia, ASwappedManagerPlaysByNameAndTellsOfTheEnd)
{
    // The observer logs any event other than END as a start.
    run(R"(
        local model = osgReader:readNodeFile("walk.osgt")
        root:addChild(model)
        manager = NQosgAnimation.swapAnimationManager(model)
        events = {}
        manager:registerObserver(NQosgAnimation.AnimationManager.Observer(function(animation, event)
            events[#events + 1] = animation:getName() .. (event == NQosgAnimation.AnimationManager.AnimationEvent.END and " end" or " start")
        end))
        manager:playAnimation("run")
    )");
    // "run" lasts half a second from the first frame at 0, so it is still playing at 0.4.
    for (const double seconds : {0.0, 0.2, 0.4})
        viewer.frame(seconds);
    EXPECT_EQ(evaluate("table.concat(events, ', ')"), "run start");
    // This frame is past the end at 0.5, but "walk" would go on until 1.0, so the end also shows
    // that the name chose the right animation.
    viewer.frame(0.6);
    EXPECT_EQ(evaluate("table.concat(events, ', ')"), "run start, run end");
    // The animation is not repeated after its end, and no other one was started.
    EXPECT_EQ(evaluate("manager:isPlayingAny()"), "false");
}

} // namespace
