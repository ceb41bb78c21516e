/*
 * Checks what setting up shader composition does to a viewer: which OpenGL version it settles on,
 * what it leaves in the graphics context's state, and how the composed programs then draw. The
 * first two tests take a bare viewer from makeViewer and call the set-up themselves; the version
 * test also reads the log through captured stderr. The last two go through OffscreenViewer and
 * compare pixels, and one of them also asks the composer how many programs it has built.
 */
#include "scene/shaders/Setup.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "scene/shaders/RealizeOperation.h"
#include "scene/shaders/ShaderComposer.h"
#include "scene/shaders/TextureUserValues.h"
#include "support/ColorMatchers.h"
#include "support/OffscreenViewer.h"
#include "support/Scenes.h"

#include <osg/MatrixTransform>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

namespace {

using namespace test;
using namespace testing;

// The version is written over the traits after the context object is made, so it can be a text
// that no context could be created with, such as "abc".
osg::ref_ptr<osgViewer::Viewer> makeViewer(const std::string& version)
{
    osg::ref_ptr viewer = new osgViewer::Viewer;
    viewer->setThreadingModel(osgViewer::Viewer::SingleThreaded);
    viewer->getCamera()->setGraphicsContext(makeOffscreenContext(8, 8));
    const auto* traits = viewer->getCamera()->getGraphicsContext()->getTraits();
    const_cast<osg::GraphicsContext::Traits*>(traits)->glContextVersion = version;
    return viewer;
}

TEST(Setup, TakesTheVersionOfTheTraitsOrElseOfTheDriver)
{
    const auto versionFor = [](const std::string& traits) {
        return NQosgViewer::setupShaderComposition(makeViewer(traits), new osg::Group);
    };
    // With traits of 1.0 the result is the driver's version, which the empty and the unreadable
    // texts below must give as well.
    const float ofDriver = versionFor("1.0");
    EXPECT_GT(ofDriver, 3.2f);
    EXPECT_FLOAT_EQ(versionFor("2.1"), 2.1f);
    EXPECT_EQ(versionFor(""), ofDriver);
    EXPECT_THAT([&] { versionFor("1.5"); }, ThrowsMessage<NQ::Exception>(StrEq("Bad OpenGL version specified!")));

    // Each of these warns; the warnings that follow the first within a second are counted, and the count is written
    // with the next record after that second.
    const std::vector<std::string> unsplits = {"abc", "3", "3.", ".3", "-3.3", "3.-3", "3..3", " 3.3"};
    internal::CaptureStderr();
    for (const std::string& unsplit : unsplits) {
        SCOPED_TRACE(unsplit);
        EXPECT_EQ(versionFor(unsplit), ofDriver);
    }
    // Returns once the clock is strictly past a whole window counted from the call. A window that
    // was opened before the call is then over too.
    const auto letTheWindowPass = [] {
        const auto passed = std::chrono::steady_clock::now() + NQ::Logger::Category::repeatWindow;
        while (std::chrono::steady_clock::now() <= passed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    letTheWindowPass();
    EXPECT_EQ(versionFor(unsplits.front()), ofDriver);
    // That one is counted in the window that follows the count; a record after that window writes its count.
    letTheWindowPass();
    NQ::Logger::Registry::category("test.Setup").info() << "the counts that are due are written";
    const std::string warned = internal::GetCapturedStderr();
    const std::string warning = "Graphics context has invalid context version!";
    // If the eight texts fall in one window, 1 warning is written and 7 are left out, and the
    // repeated "abc" adds 1. A slow run shifts warnings between the two forms but keeps the sum at
    // 9.
    long warnings = 0;
    for (auto at = warned.find(warning + "\n"); at != std::string::npos; at = warned.find(warning + "\n", at + 1))
        ++warnings;
    // In such a record the text is followed by the bracket and not by a line break, so the loop
    // above has passed over it.
    static const std::regex count(R"(invalid context version! \[left out (\d+) more)");
    for (std::sregex_iterator match(warned.begin(), warned.end(), count), end; match != end; ++match)
        warnings += std::stol((*match)[1]);
    EXPECT_EQ(warnings, static_cast<long>(unsplits.size()) + 1) << warned;
    // The minor number counts as tenths: 4.10 gives 4 + 10 / 10 = 5.0. The character between the
    // numbers need not be a dot, and text after them is ignored without a warning.
    for (const auto& [text, version] : {std::pair("4.10", 5.0f), std::pair("3_3", 3.3f), std::pair("3.3 core", 3.3f)}) {
        SCOPED_TRACE(text);
        internal::CaptureStderr();
        EXPECT_FLOAT_EQ(versionFor(text), version);
        EXPECT_THAT(internal::GetCapturedStderr(), Not(HasSubstr("invalid context version")));
    }

    const auto realizedByHand = makeViewer("3.3");
    realizedByHand->realize();
    EXPECT_FLOAT_EQ(NQosgViewer::setupShaderComposition(realizedByHand, nullptr), 3.3f);
}

/// The arrays that the state takes for enabled and that none of its dispatchers serves: the state keeps plain pointers
/// to those of the arrays that the last drawing enabled, and calls them at the next.
std::vector<const void*> strayDispatchers(const osg::VertexArrayState& arrays)
{
    // Addresses are compared and not followed, so a pointer whose dispatcher is already deleted
    // can be looked up too.
    std::set<const void*> own = {arrays._vertexArray.get(), arrays._normalArray.get(), arrays._colorArray.get(),
                                 arrays._secondaryColorArray.get(), arrays._fogCoordArray.get()};
    for (const auto* list : {&arrays._texCoordArrays, &arrays._vertexAttribArrays})
        for (const auto& dispatcher : *list)
            own.insert(dispatcher.get());
    std::vector<const void*> strays;
    // The state swaps these two lists between drawings to switch off arrays that are no longer
    // used, so a stray in either of them matters.
    for (const auto* list : {&arrays._activeDispatchers, &arrays._previous_activeDispatchers})
        for (const void* dispatcher : *list)
            if (!own.contains(dispatcher))
                strays.push_back(dispatcher);
    return strays;
}

TEST(Setup, LeavesNoArrayThatTheFramesBeforeItEnabledToDispatchersItReplaces)
{
    // The application draws its interface for a while before it sets composition up.
    const osg::ref_ptr scene = new osg::Group;
    scene->addChild(makeQuad());
    const auto viewer = makeViewer("");
    viewer->getCamera()->setViewport(0, 0, 8, 8);
    viewer->setRealizeOperation(new NQosg::RealizeOperation);
    viewer->setSceneData(scene);
    viewer->frame();
    const osg::State& state = *viewer->getCamera()->getGraphicsContext()->getState();
    // If no array were enabled here, the check after the set-up would pass without having tested
    // anything.
    ASSERT_THAT(state.getCurrentVertexArrayState()->_activeDispatchers, Not(IsEmpty()));

    internal::CaptureStderr(); // It was realized by hand.
    NQosgViewer::setupShaderComposition(viewer, scene);
    internal::GetCapturedStderr();
    EXPECT_THAT(strayDispatchers(*state.getCurrentVertexArrayState()), IsEmpty());
    // Drawing once more makes the state work through the arrays that were enabled before the
    // set-up.
    viewer->frame();
}

TEST(Setup, KeepsNeighboursApartAndBuildsEveryProgramInTheFirstFrame)
{
    const osg::Vec4 colors[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    const char* textureTypes[] = {"Diffuse", nullptr, "Emissive"};
    const osg::ref_ptr scene = new osg::Group;
    for (int i = 0; i < 3; ++i) {
        const auto quad = makeQuad(0, 0.25f);
        // The textured quads get a black material, so their colour has to come from the texture,
        // and a quad drawn with its neighbour's program would not show it.
        setMaterial(*quad, textureTypes[i] ? osg::Vec4(0, 0, 0, 1) : colors[i]);
        if (textureTypes[i]) {
            quad->getStateSet()->setTextureAttribute(0, makeTexture({colors[i]}));
            NQosg::TextureUserValues{.type = textureTypes[i]}.store(*quad->getStateSet(), 0);
        }
        // The centres at x = -0.5, 0 and 0.5 fall on pixels 16, 32 and 48 of 64, where the picture
        // is sampled.
        const osg::ref_ptr place = new osg::MatrixTransform(osg::Matrix::translate(0.5 * (i - 1), 0, 0));
        place->addChild(quad);
        scene->addChild(place);
    }
    // The emissive quad is hidden in the first frame, yet its program must be among those counted
    // after that frame: showing it later must not raise the count.
    scene->getChild(2)->setNodeMask(0);

    OffscreenViewer viewer(Pipeline::glsl150, 64, 64, scene);
    viewer.frame();
    const auto& composer =
        dynamic_cast<NQosg::ShaderComposer&>(*viewer.camera().getGraphicsContext()->getState()->getShaderComposer());
    const std::size_t built = composer.buildCount();

    scene->getChild(2)->setNodeMask(1);
    const Picture picture = viewer.draw();
    for (int i = 0; i < 3; ++i)
        EXPECT_THAT(picture.at(16 * (i + 1), 32), IsColor(colors[i]));
    EXPECT_EQ(composer.buildCount(), built);
}

TEST(Setup, LeavesTheScenesOwnProgramToItsDrawablesOnly)
{
    const osg::ref_ptr program = new osg::Program;
    program->addShader(new osg::Shader(osg::Shader::VERTEX, "void main() { gl_Position = gl_Vertex; }"));
    program->addShader(new osg::Shader(osg::Shader::FRAGMENT, "void main() { gl_FragColor = vec4(0, 1, 0, 1); }"));

    // Drawn in this order, each smaller than the one before.
    const bool hasProgram[] = {false, true, true, false};
    OffscreenViewer viewer;
    const osg::ref_ptr group = new osg::Group;
    // The quads share one depth. Without the depth test, the render bins alone decide that a later
    // quad covers the middle of the earlier ones.
    group->getOrCreateStateSet()->setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
    for (int i = 0; i < 4; ++i) {
        // Half widths are 1, 0.75, 0.5 and 0.25. The samples at x = 4, 12, 20 and 28 lie about
        // 0.86, 0.61, 0.36 and 0.11 left of the middle, each in the part of quad i that the next
        // one leaves visible.
        const auto quad = makeQuad(0, 1 - 0.25f * static_cast<float>(i));
        setMaterial(*quad, {1, 0, 0, 1});
        quad->getStateSet()->setRenderBinDetails(i + 1, "RenderBin");
        if (hasProgram[i])
            quad->getStateSet()->setAttribute(program);
        group->addChild(quad);
    }
    viewer.add(group);
    viewer.frame();

    const Picture picture = viewer.draw();
    for (int i = 0; i < 4; ++i)
        EXPECT_THAT(picture.at(4 + 8 * i, 32), hasProgram[i] ? IsColor(0, 1, 0) : IsColor(1, 0, 0)) << i;
}

} // namespace
