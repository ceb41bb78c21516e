/*
 * Checks where layouts put their items and pictures, with y growing upwards. The grid tests add
 * items to cells, set the grid's rectangle and then compare either the rectangle an item was given
 * (geometryOf) or the quad its picture is drawn on (quadOf), which differ when a picture keeps its
 * natural size. The image area tests go through the Area fixture, whose tiles, margins and
 * rectangle give the expected numbers, and also follow the selection made by presses and the frame
 * drawn round the selected picture.
 */
#include "Items.h"
#include "overlay/UIGridLayout.h"

#include <gmock/gmock.h>

using namespace nqi;
using namespace test;
using testing::Pointwise;

namespace {

using Quad = std::array<float, 4>;

// Takes the pair of values that Pointwise forms from two sequences. The tolerance of 0.01 lets
// expected numbers be written to two decimals.
MATCHER(Near, "")
{
    return std::abs(std::get<0>(arg) - std::get<1>(arg)) < 0.01f;
}

Quad geometryOf(UIItem& item)
{
    Quad quad;
    item.getGeometry(quad[0], quad[1], quad[2], quad[3]);
    return quad;
}

TEST(UIGridLayout, GivesTheRoomToStretchingRowsAndColumns)
{
    UIGridLayout grid;
    const auto area = std::make_shared<UIImagesLayoutArea>(8, 0, true);
    const auto first = makeImage(256, 256, UIItem::NATURAL, UIItem::NATURAL, UIItem::CENTER, UIItem::CENTER);
    const auto second = makeImage(128, 128, UIItem::NATURAL, UIItem::NATURAL, UIItem::CENTER, UIItem::CENTER);
    grid.addItem(0, 1, area);
    grid.addItem(0, 1, first);
    grid.addItem(0, 1, second);
    // Items in one cell share its full rectangle, and the unused row 0 takes no room. The
    // 256-pixel picture is centred at (1280 - 256) / 2 = 512 and (720 - 256) / 2 = 232.
    grid.setGeometry(0, 0, 1280, 720);
    for (UIItem* item : {static_cast<UIItem*>(area.get()), static_cast<UIItem*>(first.get())})
        EXPECT_THAT(geometryOf(*item), Pointwise(Near(), Quad{0, 0, 1280, 720}));
    EXPECT_THAT(quadOf(*first), Pointwise(Near(), Quad{512, 232, 256, 256}));
    EXPECT_THAT(quadOf(*second), Pointwise(Near(), Quad{576, 296, 128, 128}));
}

TEST(UIGridLayout, KeepsWithinARectangleSmallerThanItsContentAsFarAsItsStretchingBandsCan)
{
    // The standard overlay's cell: a stretching area with a picture of its natural size, over a small view.
    UIGridLayout grid;
    const auto area = std::make_shared<UIImagesLayoutArea>(8, 0, true);
    const auto picture = makeImage(258, 258, UIItem::NATURAL, UIItem::NATURAL, UIItem::CENTER, UIItem::CENTER);
    grid.addItem(0, 1, area);
    grid.addItem(0, 1, picture);
    // Centring a larger picture gives negative offsets: (100 - 258) / 2 = -79 and (55 - 258) / 2 =
    // -101.5.
    grid.setGeometry(0, 0, 100, 55);
    EXPECT_THAT(geometryOf(*area), Pointwise(Near(), Quad{0, 0, 100, 55}));
    EXPECT_THAT(quadOf(*picture), Pointwise(Near(), Quad{-79, -101.5f, 258, 258})); // Centred, however large.

    // Bands of natural size only keep it; the stretching ones give up what is missing, in proportion.
    UIGridLayout rows;
    const auto fixed = makeImage(50, 40);
    // Rows 1 and 2 each pair a stretching image with a natural one of the same height, so the row
    // may stretch and also has a natural height, 60 and 20.
    const auto low = makeImage(50, 60, UIItem::NATURAL, UIItem::STRETCHING);
    const auto high = makeImage(50, 20, UIItem::NATURAL, UIItem::STRETCHING);
    const auto lowNatural = makeImage(50, 60);
    const auto highNatural = makeImage(50, 20);
    for (const auto& [row, items] : {std::pair{0u, std::vector{fixed}}, std::pair{1u, std::vector{low, lowNatural}},
                                     std::pair{2u, std::vector{high, highNatural}}})
        for (const auto& item : items)
            rows.addItem(0, row, item);
    // The fixed row keeps 40 of the 80, leaving 40 for rows that want 60 + 20. Each therefore gets
    // half its natural height: 30 and 10.
    rows.setGeometry(0, 0, 50, 80);
    EXPECT_THAT(geometryOf(*fixed), Pointwise(Near(), Quad{0, 0, 50, 40}));
    EXPECT_THAT(geometryOf(*low), Pointwise(Near(), Quad{0, 40, 50, 30}));
    EXPECT_THAT(geometryOf(*high), Pointwise(Near(), Quad{0, 70, 50, 10}));
    rows.setGeometry(0, 0, 50, 30); // Less than the natural bands alone.
    // The fixed row sticks out of the 30 available, and the stretching rows shrink to zero rather
    // than below it.
    EXPECT_THAT(geometryOf(*fixed), Pointwise(Near(), Quad{0, 0, 50, 40}));
    EXPECT_THAT(geometryOf(*low), Pointwise(Near(), Quad{0, 40, 50, 0}));
}

TEST(UIGridLayout, StacksRowsUpwardsAndOffersThePointerToTheCellUnderIt)
{
    UIGridLayout grid;
    EXPECT_EQ(grid.mousePush(1, 1, UIItem::LEFT_BUTTON), nullptr);
    const auto bottom = std::make_shared<ButtonWidget>();
    bottom->setImage(makePicture(100, 50).get());
    bottom->setVisible(true);
    const auto top = makeImage(100, 50);
    // The upper row is added first, to show that the row number and not the order of adding
    // decides the place.
    grid.addItem(0, 1, top);
    grid.addItem(0, 0, bottom);
    grid.setGeometry(10, 20, 100, 100);
    EXPECT_THAT(quadOf(*bottom), Pointwise(Near(), Quad{10, 20, 100, 50}));
    EXPECT_THAT(quadOf(*top), Pointwise(Near(), Quad{10, 70, 100, 50}));

    // The lower row covers y from 20 to 70 and the upper one from 70 to 120. A press at 90 thus
    // reaches the plain image, which does not take it, and x = 500 is outside the grid.
    EXPECT_EQ(grid.mousePush(50, 40, UIItem::LEFT_BUTTON), bottom.get());
    EXPECT_EQ(grid.mousePush(50, 90, UIItem::LEFT_BUTTON), nullptr);
    EXPECT_EQ(grid.mousePush(500, 40, UIItem::LEFT_BUTTON), nullptr);
}

/// An image area over 1280 by 720 with tiles of 320 by 240 and margins of 10, as the camera row sets it.
struct Area {
    explicit Area(unsigned count, bool hold = true) : area(8, 0, hold)
    {
        area.setCellSize(320, 240);
        // The margins lie round the tile on both sides, so tiles are laid out in the proportion
        // 340 to 260, and the picture gets what is left inside them.
        area.setMargin(10, 10);
        area.setGeometry(0, 0, 1280, 720);
        area.setImageCount(count);
    }

    bool shown(unsigned index) { return area.image(index).getGeometryNode()->getNodeMask() != 0; }

    UIImagesLayoutArea area;
};

TEST(UIImagesLayoutArea, ArrangesItsPicturesAsABalancedBlock)
{
    Area one(1);
    // The height limits a single tile: 720 * 340 / 260 = 941.54 wide, less 20 of margin gives
    // 921.54, and x is (1280 - 941.54) / 2 + 10 = 179.23.
    EXPECT_THAT(quadOf(one.area.image(0)), Pointwise(Near(), Quad{179.23f, 10, 921.54f, 700}));
    // The frame reaches 2 pixels beyond the picture on each side, so it is 4 wider and 4 taller.
    EXPECT_THAT(quadOf(one.area.frame()), Pointwise(Near(), Quad{177.23f, 8, 925.54f, 704}));
    EXPECT_FALSE(one.shown(1));

    Area two(2);
    // Here the width limits: each tile is 640 by 640 * 260 / 340 = 489.41, and y is (720 - 489.41)
    // / 2 + 10 = 125.29.
    EXPECT_THAT(quadOf(two.area.image(0)), Pointwise(Near(), Quad{10, 125.29f, 620, 469.41f}));
    EXPECT_THAT(quadOf(two.area.image(1)), Pointwise(Near(), Quad{650, 125.29f, 620, 469.41f}));

    Area four(4);
    // Four pictures take three columns and two rows. Rows fill from the top, so picture 2 ends the
    // upper row and picture 3 starts the lower one at the left edge, not centred.
    const float tileWidth = 1280.0f / 3, tileHeight = tileWidth * 260 / 340;
    const float top = (720 + 2 * tileHeight) / 2;
    EXPECT_THAT(quadOf(four.area.image(2)),
                Pointwise(Near(), Quad{2 * tileWidth + 10, top - tileHeight + 10, tileWidth - 20, tileHeight - 20}));
    EXPECT_THAT(quadOf(four.area.image(3)),
                Pointwise(Near(), Quad{10, top - 2 * tileHeight + 10, tileWidth - 20, tileHeight - 20}));
}

TEST(UIImagesLayoutArea, ShowsEachPictureInItsOwnShapeWithinItsTile)
{
    // Two tiles whose pictures may lie in 620 by 469.41 at (10, 125.29) and (650, 125.29).
    constexpr float cellWidth = 620, cellHeight = 469.41f, cellY = 125.29f;
    struct Shape {
        const char* what;
        float width, height;
        Quad picture; ///< In the second tile.
    };
    // A picture is scaled until it meets the tile's width or height, whichever comes first: 1280
    // by 720 becomes 620 by 348.75, and 720 by 1280 becomes 264.04 by 469.41. A size of zero means
    // an unknown shape and fills the tile.
    const Shape shapes[] = {
        {"wide", 1280, 720, {650, cellY + (cellHeight - 348.75f) / 2, cellWidth, 348.75f}},
        {"portrait", 720, 1280, {650 + (cellWidth - 264.04f) / 2, cellY, 264.04f, cellHeight}},
        {"strip", 4000, 100, {650, cellY + (cellHeight - 15.5f) / 2, cellWidth, 15.5f}},
        {"tall strip", 1, 2000, {650 + (cellWidth - 0.2347f) / 2, cellY, 0.2347f, cellHeight}},
        {"the tile's own", 320, 240, {650, cellY + (cellHeight - 465) / 2, cellWidth, 465}},
        {"unknown", 0, 0, {650, cellY, cellWidth, cellHeight}},
    };
    for (const auto& [what, width, height, picture] : shapes) {
        SCOPED_TRACE(what);
        Area area(2);
        area.area.setImageShape(1, width, height);
        area.area.mousePush(651, cellY + 1, UIItem::LEFT_BUTTON); // Beside a narrow picture, within its tile.
        // The frame check below depends on this selection, because the frame follows the selected
        // picture.
        ASSERT_EQ(area.area.getSelection(), 1);
        EXPECT_THAT(quadOf(area.area.image(1)), Pointwise(Near(), picture));
        EXPECT_THAT(quadOf(area.area.frame()),
                    Pointwise(Near(), Quad{picture[0] - 2, picture[1] - 2, picture[2] + 4, picture[3] + 4}));
        // The first tile keeps the tile's shape; a new picture in the tile is of no known shape until told.
        EXPECT_THAT(quadOf(area.area.image(0)), Pointwise(Near(), Quad{10, cellY, cellWidth, cellHeight}));
        area.area.setImage(1, osg::ref_ptr(new osg::Texture2D).get());
        EXPECT_THAT(quadOf(area.area.image(1)), Pointwise(Near(), Quad{650, cellY, cellWidth, cellHeight}));
    }
}

TEST(UIImagesLayoutArea, ShowsNothingWhenHiddenOrTooSmall)
{
    Area area(2);
    // Two tiles side by side would be 20 wide each, which the margins of 10 on both sides use up.
    area.area.setGeometry(0, 0, 40, 720);
    EXPECT_FALSE(area.shown(0));
    area.area.setGeometry(0, 0, 1280, 720);
    EXPECT_TRUE(area.shown(0));
    area.area.setVisible(false);
    EXPECT_FALSE(area.shown(0));
    EXPECT_EQ(area.area.frame().getGeometryNode()->getNodeMask(), 0u);
}

TEST(UIImagesLayoutArea, SelectsAPressedTileWithoutTakingThePress)
{
    Area area(2);
    // The press changes the selection but is reported as not taken, so a caller can still offer it
    // elsewhere.
    EXPECT_EQ(area.area.mousePush(700, 300, UIItem::LEFT_BUTTON), nullptr);
    EXPECT_EQ(area.area.getSelection(), 1);
    EXPECT_THAT(quadOf(area.area.frame()), Pointwise(Near(), Quad{648, 123.29f, 624, 473.41f}));
    area.area.setVisible(false);
    // Hiding does not stop selection: (100, 300) lies in the first tile, so the selection moves
    // from 1 to 0.
    area.area.mousePush(100, 300, UIItem::LEFT_BUTTON);
    EXPECT_EQ(area.area.getSelection(), 0);
}

TEST(UIImagesLayoutArea, KeepsASelectionWhenThePicturesChangeOnlyIfAskedTo)
{
    for (const bool hold : {true, false}) {
        SCOPED_TRACE(hold);
        Area area(4, hold);
        area.area.mousePush(100, 200, UIItem::LEFT_BUTTON);
        // With four pictures, (100, 200) falls in the lower left tile, which is picture 3.
        ASSERT_EQ(area.area.getSelection(), 3);
        area.area.setImageCount(2);
        // Picture 3 is gone once the count is 2. An area that holds its selection falls back to
        // picture 0, the other is left with none, -1.
        EXPECT_EQ(area.area.getSelection(), hold ? 0 : -1);
        // A count above the 8 given to the constructor is refused, and the previous count stays.
        area.area.setImageCount(9);
        EXPECT_EQ(area.area.getImageCount(), 2u);
    }
    UIImagesLayoutArea none(8, -1, true);
    none.setImageCount(1);
    // A holding area that starts without a selection picks picture 0 as soon as there is one.
    EXPECT_EQ(none.getSelection(), 0);
}

} // namespace
