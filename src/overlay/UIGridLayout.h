#pragma once

#include "overlay/TexturedWidget.h"

#include <list>
#include <map>
#include <vector>

namespace nqi {

/// Items in cells of columns and rows. A column is as wide as its widest natural item and a row as high as its highest;
/// the room left over goes in equal parts to the columns and rows that hold a stretching item. Row 0 is the bottom.
class UIGridLayout : public UIItem {
public:
    UIGridLayout();

    /// Adds to the cell, which several items may share, and lays the grid out again.
    void addItem(unsigned column, unsigned row, UIItemPtr item);

    /// Computed at the first call and kept: a grid inside a grid must be complete before it is laid out.
    void getSize(float& width, float& height) override;
    void setGeometry(float x, float y, float width, float height) override;
    void getGeometry(float& x, float& y, float& width, float& height) override;

    /// Offered to the items of the cell under the point, the last added first.
    UIItem* mouseEnter(float x, float y) override;
    UIItem* mouseLeave(float x, float y) override;
    UIItem* mouseMove(float x, float y) override;
    UIItem* mousePush(float x, float y, int button) override;
    UIItem* mouseRelease(float x, float y, int button) override;

    /// Passed to the items held now.
    void setVisible(bool visible) override;

    bool accept(UIItemVisitor& visitor) override;

private:
    void relayout();

    template <class Operation>
    UIItem* offer(float x, float y, Operation operation);

    template <class Operation>
    void forEachItem(Operation operation);

    std::map<unsigned, std::map<unsigned, std::list<UIItemPtr>>> cells_;
    std::vector<float> columnWidths_;
    std::vector<float> rowHeights_;
    float naturalWidth_ = -1, naturalHeight_ = -1;
    unsigned columns_ = 0, rows_ = 0;
    float x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

/// Up to a fixed number of pictures as a balanced block of equal tiles that fills the rectangle, one of which may be
/// selected and is then framed. A picture of a known shape is shown in that shape, as large as its tile allows and in
/// its middle; one of no known shape fills its tile. A press on a tile selects it but is never taken, so it reaches
/// the items below.
class UIImagesLayoutArea : public UIItem {
public:
    /// A selection of -1 is none. With holdSelection a selection exists whenever pictures do.
    UIImagesLayoutArea(unsigned max, int defaultSelection, bool holdSelection);

    void getSize(float& width, float& height) override;
    void setGeometry(float x, float y, float width, float height) override;
    void getGeometry(float& x, float& y, float& width, float& height) override;
    UIItem* mousePush(float x, float y, int button) override;
    void setVisible(bool visible) override;
    bool accept(UIItemVisitor& visitor) override;

    /// The tile's picture before the margins.
    void setCellSize(float width, float height);
    void setMargin(float x, float y);

    /// How many pictures are shown; more than the maximum changes nothing.
    void setImageCount(unsigned count);
    unsigned getImageCount() const { return count_; }
    unsigned getMaxImages() const { return static_cast<unsigned>(images_.size()); }

    /// Ignored for an index at or beyond the count. The new picture's shape is not known.
    void setImage(unsigned index, osg::Texture2D* texture);

    /// The picture's shape, in pixels or any unit of both sides; 0 by 0 for none known. Ignored for an index at or
    /// beyond the count.
    void setImageShape(unsigned index, float width, float height);

    int getSelection() const { return selection_; }

    TexturedWidget& image(unsigned index) { return *images_.at(index); }
    TexturedWidget& frame() { return *frame_; }

private:
    void relayout();
    void hideAll();

    float x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    float cellWidth_ = 0, cellHeight_ = 0;
    float marginX_ = 0, marginY_ = 0;
    unsigned count_ = 0;
    bool holdSelection_;
    int selection_;
    std::shared_ptr<TexturedWidget> frame_;
    std::vector<std::shared_ptr<TexturedWidget>> images_;
    /// Width over height of each picture, 0 where it is not known.
    std::vector<float> aspects_;
    /// Where each tile's picture may lie, from the last layout that placed it: a press there selects the tile.
    struct Cell {
        float x = 0, y = 0, width = 0, height = 0;
    };
    std::vector<Cell> cells_;
    bool visible_ = true;

    /// The largest rectangle of that width over height in the middle of the cell; the cell itself for no aspect.
    static Cell fitted(const Cell& cell, float aspect);
};

} // namespace nqi
