/*
 * Lays out two kinds of container. The grid measures its items, sizes columns and rows with
 * shareOut(), gives the items their cells and later finds the cell under the pointer with bandAt()
 * from the same stored extents. The image area creates its widgets up front and lets relayout()
 * decide the place and visibility of them and of the selection frame. Its setters store a value
 * and end in relayout(), so a change shows at once and needs no further call.
 */
#include "overlay/UIGridLayout.h"

#include <algorithm>
#include <cmath>

namespace nqi {

namespace {

/// Tiles and rectangles smaller than these show nothing.
constexpr float smallestTile = 0.001f;
// A side length, not a product: relayout() hides the pictures when either side of the rectangle is
// 40 or less.
constexpr float smallestArea = 40;

/// Around the selected picture.
constexpr float frameBorder = 2;
const osg::Vec4 frameColor(0.945f, 0.395f, 0.133f, 1);

/// The index of the first band whose far edge lies beyond the position, or the band count.
std::size_t bandAt(float position, float start, const std::vector<float>& extents)
{
    // Bands of 50 and 30 from 10 on have far edges 60 and 90: position 59 gives band 0, 60 gives
    // band 1 and 90 gives 2, the count. A position before the start also gives band 0.
    double edge = start;
    for (std::size_t band = 0; band < extents.size(); ++band) {
        edge += extents[band];
        if (position < edge)
            return band;
    }
    return extents.size();
}

/// The extents, with the room left over shared out among the stretching bands; where there is too little room, the
/// stretching bands give up what is missing in proportion to their extents, so that the grid keeps within its
/// rectangle as far as they can make it.
std::vector<float> shareOut(std::vector<float> extents, const std::vector<bool>& stretching, float room)
{
    double sum = 0, stretchingSum = 0;
    for (std::size_t band = 0; band < extents.size(); ++band) {
        sum += extents[band];
        if (stretching[band])
            stretchingSum += extents[band];
    }
    // Take extents 100, 50 and 50, the last two stretching. Room 300 leaves 100 over, so they
    // become 100, 100 and 100. Room 150 lacks 50 of the stretching 100, so half is kept: 100, 25
    // and 25. Room 60 reduces them to 0, and the fixed 100 still overflows.
    const auto stretchers = std::count(stretching.begin(), stretching.end(), true);
    if (room > sum && stretchers > 0) {
        const double share = (room - sum) / static_cast<double>(stretchers);
        for (std::size_t band = 0; band < extents.size(); ++band)
            if (stretching[band])
                extents[band] = static_cast<float>(extents[band] + share);
    } else if (room < sum && stretchingSum > 0) {
        const double kept = std::max(0.0, stretchingSum - (sum - room)) / stretchingSum;
        for (std::size_t band = 0; band < extents.size(); ++band)
            if (stretching[band])
                extents[band] = static_cast<float>(extents[band] * kept);
    }
    return extents;
}

} // namespace

UIGridLayout::UIGridLayout()
{
    hsf = STRETCHING;
    vsf = STRETCHING;
}

template <class Operation>
void UIGridLayout::forEachItem(Operation operation)
{
    for (auto& [column, rows] : cells_)
        for (auto& [row, items] : rows)
            for (const UIItemPtr& item : items)
                operation(column, row, *item);
}

void UIGridLayout::addItem(unsigned column, unsigned row, UIItemPtr item)
{
    // Items may share a cell; the later one is asked first for input. The counts must grow before
    // relayout(), which sizes its vectors by them. Adding at column 2 makes three columns, and the
    // unused ones have no extent of their own.
    cells_[column][row].push_back(std::move(item));
    columns_ = std::max(columns_, column + 1);
    rows_ = std::max(rows_, row + 1);
    relayout();
}

void UIGridLayout::getSize(float& width, float& height)
{
    // A negative value means not measured yet. Items count here whatever their size mode, while
    // relayout() takes extents from NATURAL ones alone.
    if (naturalWidth_ < 0 || naturalHeight_ < 0) {
        std::vector<float> widths(columns_), heights(rows_);
        forEachItem([&](unsigned column, unsigned row, UIItem& item) {
            float w, h;
            item.getSize(w, h);
            widths[column] = std::max(widths[column], w);
            heights[row] = std::max(heights[row], h);
        });
        double sumWidth = 0, sumHeight = 0;
        for (const float w : widths)
            sumWidth += w;
        for (const float h : heights)
            sumHeight += h;
        naturalWidth_ = static_cast<float>(sumWidth);
        naturalHeight_ = static_cast<float>(sumHeight);
    }
    width = naturalWidth_;
    height = naturalHeight_;
}

void UIGridLayout::setGeometry(float x, float y, float width, float height)
{
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    relayout();
}

void UIGridLayout::getGeometry(float& x, float& y, float& width, float& height)
{
    x = x_;
    y = y_;
    width = width_;
    height = height_;
}

void UIGridLayout::relayout()
{
    if (columns_ == 0 || rows_ == 0)
        return;

    std::vector<float> widths(columns_), heights(rows_);
    std::vector<bool> stretchingColumns(columns_), stretchingRows(rows_);
    forEachItem([&](unsigned column, unsigned row, UIItem& item) {
        float w, h;
        item.getSize(w, h);
        // A DEPENDENT item neither widens its column nor makes it stretch. A column with both a
        // NATURAL and a STRETCHING item starts from the natural width and grows from there.
        if (item.hsf == NATURAL)
            widths[column] = std::max(widths[column], w);
        else if (item.hsf == STRETCHING)
            stretchingColumns[column] = true;
        if (item.vsf == NATURAL)
            heights[row] = std::max(heights[row], h);
        else if (item.vsf == STRETCHING)
            stretchingRows[row] = true;
    });
    columnWidths_ = shareOut(widths, stretchingColumns, width_);
    rowHeights_ = shareOut(heights, stretchingRows, height_);

    // Running edges: widths 100 and 50 from x_ = 10 give 10, 110 and 160. Row 0 starts at y_, and
    // later rows have greater y.
    std::vector<float> left(columns_ + 1, x_), bottom(rows_ + 1, y_);
    for (unsigned column = 0; column < columns_; ++column)
        left[column + 1] = left[column] + columnWidths_[column];
    for (unsigned row = 0; row < rows_; ++row)
        bottom[row + 1] = bottom[row] + rowHeights_[row];
    forEachItem([&](unsigned column, unsigned row, UIItem& item) {
        item.setGeometry(left[column], bottom[row], columnWidths_[column], rowHeights_[row]);
    });
}

template <class Operation>
UIItem* UIGridLayout::offer(float x, float y, Operation operation)
{
    const std::size_t column = bandAt(x, x_, columnWidths_);
    const std::size_t row = bandAt(y, y_, rowHeights_);
    if (column == columnWidths_.size() || row == rowHeights_.size())
        return nullptr;
    // find() leaves cells_ as it is, where the index operator would insert empty cells for mere
    // pointer motion.
    const auto rows = cells_.find(static_cast<unsigned>(column));
    if (rows == cells_.end())
        return nullptr;
    const auto items = rows->second.find(static_cast<unsigned>(row));
    if (items == rows->second.end())
        return nullptr;
    for (auto item = items->second.rbegin(); item != items->second.rend(); ++item)
        if (UIItem* taker = operation(**item))
            return taker;
    return nullptr;
}

UIItem* UIGridLayout::mouseEnter(float x, float y)
{
    return offer(x, y, [&](UIItem& item) { return item.mouseEnter(x, y); });
}

UIItem* UIGridLayout::mouseLeave(float x, float y)
{
    return offer(x, y, [&](UIItem& item) { return item.mouseLeave(x, y); });
}

UIItem* UIGridLayout::mouseMove(float x, float y)
{
    return offer(x, y, [&](UIItem& item) { return item.mouseMove(x, y); });
}

UIItem* UIGridLayout::mousePush(float x, float y, int button)
{
    return offer(x, y, [&](UIItem& item) { return item.mousePush(x, y, button); });
}

UIItem* UIGridLayout::mouseRelease(float x, float y, int button)
{
    return offer(x, y, [&](UIItem& item) { return item.mouseRelease(x, y, button); });
}

void UIGridLayout::setVisible(bool visible)
{
    forEachItem([&](unsigned, unsigned, UIItem& item) { item.setVisible(visible); });
}

bool UIGridLayout::accept(UIItemVisitor& visitor)
{
    // The items come before the grid itself, so a search by name meets an inner item before its
    // container. A false answer ends the walk and is passed up.
    for (auto& [column, rows] : cells_)
        for (auto& [row, items] : rows)
            for (const UIItemPtr& item : items)
                if (!item->accept(visitor))
                    return false;
    return visitor.apply(*this);
}

UIImagesLayoutArea::UIImagesLayoutArea(unsigned max, int defaultSelection, bool holdSelection)
    : holdSelection_(holdSelection), selection_(defaultSelection), frame_(std::make_shared<TexturedWidget>())
{
    hsf = STRETCHING;
    vsf = STRETCHING;

    frame_->setVisible(false);
    frame_->setHSF(STRETCHING);
    frame_->setVSF(STRETCHING);
    frame_->setColor(frameColor);

    // All widgets exist from the start because the overlay collects drawables once, when the item
    // is added. Later changes of the count just show or hide them.
    for (unsigned index = 0; index < max; ++index) {
        const auto image = std::make_shared<TexturedWidget>();
        image->setTexture(new osg::Texture2D);
        image->setVisible(false);
        image->setHSF(STRETCHING);
        image->setVSF(STRETCHING);
        images_.push_back(image);
    }
    aspects_.resize(max);
    cells_.resize(max);
    relayout();
}

void UIImagesLayoutArea::getSize(float& width, float& height)
{
    // The size of a single tile, whatever the image count: a 160 by 120 cell with margins of 4
    // gives 168 by 128.
    width = cellWidth_ + 2 * marginX_;
    height = cellHeight_ + 2 * marginY_;
}

void UIImagesLayoutArea::setGeometry(float x, float y, float width, float height)
{
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    relayout();
}

void UIImagesLayoutArea::getGeometry(float& x, float& y, float& width, float& height)
{
    x = x_;
    y = y_;
    width = width_;
    height = height_;
}

void UIImagesLayoutArea::setVisible(bool visible)
{
    visible_ = visible;
    relayout();
}

bool UIImagesLayoutArea::accept(UIItemVisitor& visitor)
{
    // The frame goes first so that its drawable lies behind the pictures.
    if (!frame_->accept(visitor))
        return false;
    for (const auto& image : images_)
        if (!image->accept(visitor))
            return false;
    return visitor.apply(*this);
}

void UIImagesLayoutArea::setCellSize(float width, float height)
{
    cellWidth_ = width;
    cellHeight_ = height;
    relayout();
}

void UIImagesLayoutArea::setMargin(float x, float y)
{
    marginX_ = x;
    marginY_ = y;
    relayout();
}

void UIImagesLayoutArea::setImageCount(unsigned count)
{
    if (count > images_.size() || count == count_)
        return;
    count_ = count;
    // The cast turns -1 into a huge number, so having no selection also takes this branch. Going
    // from 4 images to 2 with image 3 selected gives 0 when the selection is held, otherwise -1.
    if (static_cast<unsigned>(selection_) >= count)
        selection_ = holdSelection_ ? 0 : -1;
    relayout();
}

void UIImagesLayoutArea::setImage(unsigned index, osg::Texture2D* texture)
{
    if (index >= count_)
        return;
    images_[index]->setTexture(texture);
    // Forgets the old shape, so the picture fills its cell until setImageShape() is called again.
    setImageShape(index, 0, 0);
}

void UIImagesLayoutArea::setImageShape(unsigned index, float width, float height)
{
    if (index >= count_)
        return;
    const float aspect = width > 0 && height > 0 ? width / height : 0;
    if (aspect == aspects_[index])
        return;
    aspects_[index] = aspect;
    relayout();
}

UIItem* UIImagesLayoutArea::mousePush(float x, float y, int)
{
    // Tests the whole cell, not the fitted picture, so the space beside a narrow picture selects
    // it too. The result is null even after a hit, so the press goes on to other items.
    for (unsigned index = 0; index < count_; ++index)
        if (const Cell& cell = cells_[index];
            x >= cell.x && x < cell.x + cell.width && y >= cell.y && y < cell.y + cell.height) {
            if (static_cast<int>(index) != selection_) {
                selection_ = static_cast<int>(index);
                relayout();
            }
            break;
        }
    return nullptr;
}

UIImagesLayoutArea::Cell UIImagesLayoutArea::fitted(const Cell& cell, float aspect)
{
    if (aspect <= 0 || cell.width <= 0 || cell.height <= 0)
        return cell;
    // A 160 by 120 cell with aspect 2 gives 160 by 80, moved up by 20; with aspect 1 it gives 120
    // by 120, moved right by 20.
    const float width = std::min(cell.width, cell.height * aspect);
    const float height = std::min(cell.height, cell.width / aspect);
    return {cell.x + (cell.width - width) * 0.5f, cell.y + (cell.height - height) * 0.5f, width, height};
}

void UIImagesLayoutArea::hideAll()
{
    frame_->setVisible(false);
    for (const auto& image : images_)
        image->setVisible(false);
}

void UIImagesLayoutArea::relayout()
{
    const unsigned n = count_;
    const float tileWidth = cellWidth_ + 2 * marginX_;
    const float tileHeight = cellHeight_ + 2 * marginY_;
    // These checks also keep the count and tile sides above zero for the divisions below.
    if (!visible_ || n == 0 || tileWidth <= smallestTile || tileHeight <= smallestTile || width_ <= smallestArea ||
        height_ <= smallestArea) {
        hideAll();
        return;
    }

    // The block of columns by rows whose shape comes closest to the rectangle's.
    const float d = width_ - height_;
    // Solves for columns * rows = n with the block as much wider than high as the rectangle. Six
    // tiles of 100 by 100 in 500 by 400 give d = 100, s = 500, cf = 3 and rf = 2.
    const float s = std::sqrt(4 * static_cast<float>(n) * tileWidth * tileHeight + d * d);
    float cf = (s + d) * 0.5f / tileWidth;
    float rf = static_cast<float>(n) / cf;
    if (cf < 1) {
        cf = 1;
        rf = static_cast<float>(n);
    } else if (rf < 1) {
        rf = 1;
        cf = static_cast<float>(n);
    }
    auto columns = static_cast<unsigned>(std::floor(cf));
    auto rows = static_cast<unsigned>(std::floor(rf));
    // Rounding down can leave too few places, so the side that lost more pixels grows. Five such
    // tiles in 550 by 400 give cf = 3.11 and rf = 1.61; from 3 by 1, the lost 61 outweighs 11, and
    // a second row is added.
    while (columns * rows < n) {
        if ((cf - static_cast<float>(columns)) * tileWidth > (rf - static_cast<float>(rows)) * tileHeight)
            ++columns;
        else
            ++rows;
    }

    // One scale for both directions keeps the tile's shape, and the smaller ratio makes the block
    // fit. It may exceed 1.
    const float scale =
        std::min(width_ / static_cast<float>(columns) / tileWidth, height_ / static_cast<float>(rows) / tileHeight);
    const float cw = scale * tileWidth;
    const float ch = scale * tileHeight;
    const float left = x_ + (width_ - static_cast<float>(columns) * cw) * 0.5f;
    const float top = y_ + (height_ + static_cast<float>(rows) * ch) * 0.5f;

    for (unsigned index = 0; index < n; ++index) {
        const unsigned column = index % columns, row = index / columns;
        const float tileX = left + static_cast<float>(column) * cw;
        // Row 0 is the top one: y grows upward, and the tile's lower edge lies row + 1 heights
        // below the top.
        const float tileY = top - static_cast<float>(row + 1) * ch;
        // The margins do not scale with the tile: a width of 168 with margins of 4 at scale 0.5
        // leaves 84 - 8 = 76.
        const Cell& cell = cells_[index] = {tileX + marginX_, tileY + marginY_, cw - 2 * marginX_, ch - 2 * marginY_};
        const Cell picture = fitted(cell, aspects_[index]);
        if (static_cast<int>(index) == selection_) {
            frame_->setGeometry(picture.x - frameBorder, picture.y - frameBorder, picture.width + 2 * frameBorder,
                                picture.height + 2 * frameBorder);
            frame_->setVisible(true);
        }
        images_[index]->setGeometry(picture.x, picture.y, picture.width, picture.height);
        images_[index]->setVisible(true);
    }
    for (unsigned index = n; index < images_.size(); ++index)
        images_[index]->setVisible(false);
    // The loop shows the frame but never hides it, so a lost selection must be handled here.
    if (selection_ < 0 || static_cast<unsigned>(selection_) >= n)
        frame_->setVisible(false);
}

} // namespace nqi
