/*
 * Checks where overlay widgets place their quads, how they map textures, and how a UIDecorator
 * lays out items, finds them and passes the pointer on. Most tests give a widget a picture of
 * known size, call setGeometry with an area and compare the quad, read as x, y, width and height.
 * The y axis points up, so NEAR is the bottom. Pointer tests need the same layout first, because
 * hits are decided by the quads.
 */
#include "Items.h"
#include "overlay/UIDecorator.h"

#include <gmock/gmock.h>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>

using namespace nqi;
using namespace test;
using testing::ElementsAre;
using testing::FloatNear;
using testing::Pointwise;

namespace {

using Quad = std::array<float, 4>;

// Compares the two members of a pair, as Pointwise hands them over, with an absolute tolerance
// suited to pixel values.
MATCHER(Near, "")
{
    return std::abs(std::get<0>(arg) - std::get<1>(arg)) < 0.01f;
}

// The picture is 200 by 100 and the area 1000 by 500. Centred, it starts at (1000 - 200) / 2 = 400
// and (500 - 100) / 2 = 200; at the far corner at 800 and 400. A dependent height follows the
// picture's proportions: a width of 1000 gives 1000 * 100 / 200 = 500, and the natural width of
// 200 gives 100.
TEST(TexturedWidget, PlacesItsQuadByItsModesAndAlignment)
{
    struct Case {
        const char* what;
        int hsf, vsf, halign, valign;
        Quad expected;
    };
    const Case cases[] = {
        {"natural and centred", UIItem::NATURAL, UIItem::NATURAL, UIItem::CENTER, UIItem::CENTER, {400, 200, 200, 100}},
        {"natural at the far corner", UIItem::NATURAL, UIItem::NATURAL, UIItem::FAR, UIItem::FAR, {800, 400, 200, 100}},
        {"stretched at the bottom",
         UIItem::STRETCHING,
         UIItem::DEPENDENT,
         UIItem::NEAR,
         UIItem::NEAR,
         {0, 0, 1000, 500}},
        {"dependent on a natural width",
         UIItem::NATURAL,
         UIItem::DEPENDENT,
         UIItem::NEAR,
         UIItem::FAR,
         {0, 400, 200, 100}},
        {"dependent across counts as stretching",
         UIItem::DEPENDENT,
         UIItem::NATURAL,
         UIItem::CENTER,
         UIItem::NEAR,
         {0, 0, 1000, 100}},
        {"stretched both ways",
         UIItem::STRETCHING,
         UIItem::STRETCHING,
         UIItem::CENTER,
         UIItem::CENTER,
         {0, 0, 1000, 500}},
    };
    for (const auto& [what, hsf, vsf, halign, valign, expected] : cases) {
        SCOPED_TRACE(what);
        const auto item = makeImage(200, 100, hsf, vsf, halign, valign);
        item->setGeometry(0, 0, 1000, 500);
        EXPECT_THAT(quadOf(*item), Pointwise(Near(), expected));
    }
}

// Without a picture there are no proportions to derive the height from, and it must come out as 0
// rather than as an undefined number.
TEST(TexturedWidget, ADependentHeightWithoutPictureDrawsNothing)
{
    TexturedWidget item;
    item.setVSF(UIItem::DEPENDENT);
    item.setGeometry(0, 0, 100, 100);
    EXPECT_EQ(quadOf(item)[3], 0);
}

// The quad spans 400 to 600 across and 200 to 300 up. Points exactly on an edge, such as 400, 250
// and 500, 300, are outside. Hiding clears the node mask but leaves the hit test as it was, so
// contains() says nothing about visibility.
TEST(TexturedWidget, ContainsOnlyTheInsideOfItsQuadAlsoWhenHidden)
{
    const auto item = makeImage(200, 100, UIItem::NATURAL, UIItem::NATURAL, UIItem::CENTER, UIItem::CENTER);
    item->setGeometry(0, 0, 1000, 500);
    EXPECT_TRUE(item->contains(401, 201));
    EXPECT_FALSE(item->contains(400, 250));
    EXPECT_FALSE(item->contains(500, 300));
    item->setVisible(false);
    EXPECT_TRUE(item->contains(500, 250));
    EXPECT_EQ(item->getGeometryNode()->getNodeMask(), 0u);
}

// The shift is added after alignment: 400 + 5 = 405 and 200 - 7 = 193. With a dependent height
// this widget fills the 500 of the area, where a plain one would take 100 from the proportions,
// and the shift then puts its bottom at -7.
TEST(ShiftedWidget, MovesTheAlignedQuadAndStretchesAnyHeightButANaturalOne)
{
    ShiftedWidget shifted(5, -7);
    shifted.setHAlign(UIItem::CENTER);
    shifted.setVAlign(UIItem::CENTER);
    shifted.setImage(makePicture(200, 100).get());
    shifted.setGeometry(0, 0, 1000, 500);
    EXPECT_THAT(quadOf(shifted), Pointwise(Near(), Quad{405, 193, 200, 100}));

    shifted.setVSF(UIItem::DEPENDENT);
    shifted.setGeometry(0, 0, 1000, 500);
    EXPECT_THAT(quadOf(shifted), Pointwise(Near(), Quad{405, -7, 200, 500}));
}

TEST(SliderWidget, DrawsNothingWithItsInitialSegment)
{
    SliderWidget slider;
    slider.setImage(makePicture(10, 10).get());
    slider.setGeometry(0, 0, 1000, 500);
    // The width is 0 although there is a picture and an area.
    EXPECT_EQ(quadOf(slider)[2], 0);
}

// With 100 by 50 texels, half a texel is 0.5 / 100 = 0.005 across and 0.5 / 50 = 0.01 up, which
// gives the left, bottom and top coordinates; the right one is 1. A tiled image multiplies all of
// them by its default of 4 tiles, so 0.005 becomes 0.02 and 0.99 becomes 3.96.
TEST(ImageWidget, SamplesTheTexelCentresAndTilesRepeatThem)
{
    const auto coordinates = [](ImageWidget& item) {
        // The cast is unchecked and relies on the widget storing its coordinates as a Vec2Array.
        // The order is lower left, lower right, upper right, upper left.
        const auto& array = static_cast<const osg::Vec2Array&>(*item.getGeometryNode()->getTexCoordArray(0));
        return std::vector<osg::Vec2>(array.begin(), array.end());
    };
    const auto image = makeImage(100, 50);
    EXPECT_THAT(coordinates(*image), ElementsAre(osg::Vec2(0.005f, 0.01f), osg::Vec2(1, 0.01f), osg::Vec2(1, 0.99f),
                                                 osg::Vec2(0.005f, 0.99f)));

    TiledImage tiled;
    tiled.setImage(makePicture(100, 50).get());
    const auto tiles = coordinates(tiled);
    EXPECT_THAT(tiles[0].x(), FloatNear(0.02f, 1e-6f));
    EXPECT_THAT(tiles[0].y(), FloatNear(0.04f, 1e-6f));
    EXPECT_THAT(tiles[2].x(), FloatNear(4, 1e-6f));
    EXPECT_THAT(tiles[2].y(), FloatNear(3.96f, 1e-6f));
}

// The identity of the texture environment shows whether the state was set up again. A second
// picture keeps it; removing the picture discards it, so the next picture prepares a new one.
TEST(ImageWidget, PreparesItsStateOnlyForTheFirstPicture)
{
    ImageWidget item;
    osg::StateSet& state = *item.getGeometryNode()->getStateSet();
    item.setImage(makePicture(4, 4).get());
    const osg::StateAttribute* environment = state.getTextureAttribute(0, osg::StateAttribute::TEXENV);
    ASSERT_NE(environment, nullptr);
    item.setImage(makePicture(8, 8).get());
    EXPECT_EQ(state.getTextureAttribute(0, osg::StateAttribute::TEXENV), environment);

    item.setImage(nullptr);
    item.setImage(makePicture(8, 8).get());
    EXPECT_NE(state.getTextureAttribute(0, osg::StateAttribute::TEXENV), environment);
}

// Both buttons cover the same square, so the order of adding alone decides who gets the pointer.
TEST(UIDecorator, OffersThePointerToTheLastAddedItemFirst)
{
    const osg::ref_ptr root = new UIDecorator;
    ClickLog log;
    std::shared_ptr<ButtonWidget> buttons[2];
    for (auto& button : buttons) {
        button = std::make_shared<ButtonWidget>();
        button->setImage(makePicture(100, 100).get());
        button->setStateImage(ButtonWidget::OVER, makePicture(100, 100).get());
        button->addClickHandler(&log);
        button->setVisible(true);
        root->addItem(button);
    }
    // Names may be given after adding; the click reports the current one.
    buttons[0]->setName("below");
    buttons[1]->setName("above");
    root->setGeometry(0, 0, 100, 100);

    EXPECT_TRUE(root->mouseMove(50, 50));
    EXPECT_EQ(buttons[1]->getState(), ButtonWidget::OVER);
    EXPECT_EQ(buttons[0]->getState(), ButtonWidget::NORMAL);

    EXPECT_TRUE(root->mousePush(50, 50, UIItem::LEFT_BUTTON));
    // A press on empty space keeps the pressed button, which gets the release first.
    EXPECT_FALSE(root->mousePush(500, 500, UIItem::LEFT_BUTTON));
    // The release completes the click and yet returns false, so the result does not tell whether a
    // button reacted.
    EXPECT_FALSE(root->mouseRelease(50, 50, UIItem::LEFT_BUTTON));
    EXPECT_THAT(log.clicks, ElementsAre("above"));

    // Leaving the button resets its state, though nothing lies under the new position.
    EXPECT_FALSE(root->mouseMove(500, 500));
    EXPECT_EQ(buttons[1]->getState(), ButtonWidget::NORMAL);
}

// The search runs from the first added item, the opposite of the order for the pointer. An empty
// name finds nothing.
TEST(UIDecorator, FindsTheFirstItemInVisitingOrder)
{
    const osg::ref_ptr root = new UIDecorator;
    const auto first = makeImage(1, 1);
    const auto second = makeImage(1, 1);
    first->setName("twice");
    second->setName("twice");
    root->addItem(first);
    root->addItem(second);
    EXPECT_EQ(root->findItem("twice"), first.get());
    EXPECT_EQ(root->findItem("none"), nullptr);
    EXPECT_EQ(root->findItem(""), nullptr);
}

TEST(UIDecorator, LaysOutItemsAtTheNextResizeAndIsNeverHitByPicks)
{
    const osg::ref_ptr root = new UIDecorator;
    const auto item = makeImage(100, 100, UIItem::STRETCHING, UIItem::STRETCHING);
    root->addItem(item);
    // Adding an item does not lay it out, so its quad is empty until the root gets its geometry.
    EXPECT_THAT(quadOf(*item), Pointwise(Near(), Quad{0, 0, 0, 0}));
    root->setGeometry(0, 0, 640, 480);
    EXPECT_THAT(quadOf(*item), Pointwise(Near(), Quad{0, 0, 640, 480}));

    const auto hits = [](osg::Node& node) {
        const osg::ref_ptr ray = new osgUtil::LineSegmentIntersector(osg::Vec3(320, 240, 10), osg::Vec3(320, 240, -10));
        osgUtil::IntersectionVisitor picker(ray);
        node.accept(picker);
        return ray->containsIntersections();
    };
    // The same drawable under an ordinary geode is hit by the ray. That proves the ray passes
    // through the quad, and that the miss below is due to the decorator.
    const osg::ref_ptr plain = new osg::Geode;
    plain->addDrawable(item->getDrawable());
    EXPECT_TRUE(hits(*plain));
    EXPECT_FALSE(hits(*root));
}

} // namespace
