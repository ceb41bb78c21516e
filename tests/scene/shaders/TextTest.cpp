/*
 * Checks that text drawn by composed shaders looks like the library's own and follows the fading
 * of the scene around it. Glyph shapes are hard to predict, so the tests count pixels near a
 * colour instead of sampling points. Texts sets up a viewer with one red and one green text, and
 * the statistics test uses a viewer of its own.
 */
#include "scene/shaders/AlphaCoeffShaderAttribute.h"
#include "scene/shaders/StatsHandler.h"
#include "scene/shaders/Vocabulary.h"
#include "support/OffscreenViewer.h"

#include <gmock/gmock.h>
#include <osgText/Text>

namespace {

using namespace test;

constexpr int size = 256;
const osg::Vec4 red(1, 0, 0, 1);
const osg::Vec4 green(0, 1, 0, 1);

osg::ref_ptr<osgText::Text> makeText(const osg::Vec4& color, float y)
{
    osg::ref_ptr text = new osgText::Text;
    text->setText("Hello");
    text->setColor(color);
    text->setCharacterSize(0.6f);
    text->setPosition({-0.9f, y, 0});
    return text;
}

/// Two texts that share their font, and with it the library's state set.
struct Texts {
    // The body runs after the initialisers of the members below, so the group and both texts exist
    // when they are joined.
    explicit Texts(Pipeline pipeline) : viewer(pipeline, size, size)
    {
        viewer.camera().setClearColor({0, 0, 0, 1});
        group->addChild(upper);
        group->addChild(lower);
        viewer.add(group);
    }

    OffscreenViewer viewer;
    osg::ref_ptr<osg::Group> group = new osg::Group;
    // The texts differ in colour and height, so the pixels of each can be counted apart.
    osg::ref_ptr<osgText::Text> upper = makeText(red, 0.2f);
    osg::ref_ptr<osgText::Text> lower = makeText(green, -0.7f);
};

class Text : public testing::TestWithParam<Pipeline> {};

INSTANTIATE_TEST_SUITE_P(Dialects, Text, testing::Values(Pipeline::glsl150, Pipeline::glsl110));

TEST_P(Text, CoversWhatTheLibraryItselfDrawsAlsoAfterAChange)
{
    const std::pair<const char*, void (*)(osgText::Text&)> changes[] = {
        {"none", [](osgText::Text&) {}},
        {"the font", [](osgText::Text& text) { text.setFont("OpenSans-Bold.ttf"); }},
        {"a backdrop", [](osgText::Text& text) { text.setBackdropType(osgText::Text::OUTLINE); }},
        // The library marks its decorations by texture coordinates below zero in both directions.
        {"a filled box", [](osgText::Text& text) {
             text.setDrawMode(osgText::Text::TEXT | osgText::Text::FILLEDBOUNDINGBOX);
             text.setBoundingBoxColor(text.getColor());
         }},
    };
    for (const auto& [what, change] : changes) {
        const auto draw = [change = change](Pipeline pipeline) {
            Texts texts(pipeline);
            // A first frame draws the texts unchanged, so the change meets state that is already
            // in use.
            texts.viewer.frame();
            change(*texts.upper);
            return texts.viewer.draw();
        };
        // The fixed-function picture goes through the same steps and serves as the measure.
        const Picture expected = draw(Pipeline::fixedFunction);
        const Picture composed = draw(GetParam());
        for (const osg::Vec4& color : {red, green}) {
            const int ink = expected.count(color, 0.5f);
            // Without enough ink in the measure, two empty pictures would agree.
            ASSERT_GT(ink, 500) << what;
            // The lower text is checked as well: it was not changed and must not suffer from the
            // change to its neighbour.
            EXPECT_NEAR(composed.count(color, 0.5f), ink, ink / 10.0) << what;
        }
    }
}

TEST_P(Text, FadesWithTheSceneAroundIt)
{
    Texts texts(GetParam());
    osg::StateSet& state = *texts.group->getOrCreateStateSet();
    state.setAttribute(new NQosg::AlphaCoeffShaderAttribute);
    state.addUniform(new osg::Uniform(NQosg::uniforms::alphaCoeff, 0.5f));
    const Picture picture = texts.viewer.draw();
    // A red of 0.5 is 0.5 away from full red and so outside this tolerance; a match would be text
    // that did not fade.
    EXPECT_EQ(picture.count(red, 0.4f), 0);
    EXPECT_GT(picture.count(red / 2, 0.1f), 200);
}

TEST_P(Text, StatisticsShowTheirColoredLabels)
{
    OffscreenViewer viewer(GetParam(), 1920, 1080);
    viewer.viewer().addEventHandler(new NQosgViewer::StatsHandler(&viewer.viewer()));
    const osg::Vec4 yellow(1, 1, 0, 1);
    // Yellow must be absent before the keys are pressed, or the count at the end would prove
    // nothing.
    EXPECT_EQ(viewer.draw().count(yellow, 0.4f), 0);

    for (int page = 0; page < 2; ++page) {
        viewer.viewer().getEventQueue()->keyPress('s');
        // The key press is merely queued; the frame hands it to the handler before the next one
        // follows.
        viewer.frame();
    }
    // The lower bound asks for visible labels, and the upper one rules out that whole areas are
    // filled with their colour.
    EXPECT_THAT(viewer.draw().count(yellow, 0.4f), testing::AllOf(testing::Gt(50), testing::Lt(5000)));
}

} // namespace
