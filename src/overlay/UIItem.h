#pragma once

#include <osg/Drawable>
#include <osg/Geode>

#include <memory>
#include <string>

namespace nqi {

class UIItemVisitor;

/// One item of the overlay: a picture, a button, or a container of items. Coordinates are window pixels with the
/// origin at the lower-left corner and y upwards. Items are held by shared pointers in their containers and by plain
/// pointers elsewhere; nothing removes an item from the overlay, so plain pointers stay valid as long as the overlay.
/// For one thread at a time: the one that builds the overlay, then the render thread.
class UIItem {
public:
    enum Alignment { NEAR = 0, CENTER = 1, FAR = 2 };

    enum SizeMode {
        NATURAL = 0,    ///< The item's own extent.
        DEPENDENT = 1,  ///< The height follows the width at the picture's aspect ratio.
        STRETCHING = 2, ///< The item fills the extent it is given.
    };

    /// Pointer buttons as the overlay numbers them.
    enum Button { LEFT_BUTTON = 0, MIDDLE_BUTTON = 1, RIGHT_BUTTON = 2 };

    virtual ~UIItem() = default;

    /// The natural size.
    virtual void getSize(float& width, float& height) = 0;

    /// Gives the item the rectangle it is to place itself in, by its size modes and alignment.
    virtual void setGeometry(float x, float y, float width, float height) = 0;
    virtual void getGeometry(float& x, float& y, float& width, float& height) = 0;

    /// Each answers the leaf item that took the event, or null.
    virtual UIItem* mouseEnter(float x, float y);
    virtual UIItem* mouseLeave(float x, float y);
    virtual UIItem* mouseMove(float x, float y);
    virtual UIItem* mousePush(float x, float y, int button);
    virtual UIItem* mouseRelease(float x, float y, int button);

    virtual void setVisible(bool visible) = 0;
    virtual bool contains(float x, float y);

    /// The one drawable that shows the item, or null for a container.
    virtual osg::Drawable* getDrawable();

    /// Containers visit what they hold first, then themselves. False stops the traversal.
    virtual bool accept(UIItemVisitor& visitor);

    std::string getName() const { return name_; }

    /// These only store the value; it takes effect at the item's next layout.
    void setName(const std::string& name) { name_ = name; }
    void setHAlign(int align) { halign = align; }
    void setVAlign(int align) { valign = align; }
    void setHSF(int mode) { hsf = mode; }
    void setVSF(int mode) { vsf = mode; }

    int hsf = NATURAL;
    int vsf = NATURAL;
    int halign = NEAR;
    int valign = NEAR;

private:
    std::string name_;
};

using UIItemPtr = std::shared_ptr<UIItem>;

class UIItemVisitor {
public:
    virtual ~UIItemVisitor() = default;

    /// True continues the traversal.
    virtual bool apply(UIItem& item) = 0;
};

/// Collects the drawables of the items it visits into a geode.
class AddDrawableVisitor : public UIItemVisitor {
public:
    explicit AddDrawableVisitor(osg::Geode* geode) : geode_(geode) {}

    bool apply(UIItem& item) override;

private:
    osg::ref_ptr<osg::Geode> geode_;
};

/// Stops at the first item of the name.
class SearchByNameVisitor : public UIItemVisitor {
public:
    explicit SearchByNameVisitor(std::string name) : name_(std::move(name)) {}

    bool apply(UIItem& item) override;

    UIItem* found() const { return found_; }

private:
    std::string name_;
    UIItem* found_ = nullptr;
};

} // namespace nqi
