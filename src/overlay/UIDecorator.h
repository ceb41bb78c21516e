#pragma once

#include "overlay/UIItem.h"

#include <osg/Geode>
#include <osg/Group>
#include <osg/Projection>

#include <list>

namespace nqi {

/// The root of the overlay: a scene node that draws every item's drawable after the scene, without depth test or
/// lighting, in window pixels, and routes the pointer to the top-level items, the last added first. Intersection
/// visitors pass it by, so picks never hit the overlay. For the render thread once it is in a scene.
class UIDecorator : public osg::Group {
public:
    UIDecorator();

    /// Appends the item and puts its drawables, and those of the items inside it, into the overlay. Containers must be
    /// filled before they are added. The item is laid out at the next setGeometry().
    void addItem(UIItemPtr item);

    /// The first item of the name in visiting order, or null.
    UIItem* findItem(const std::string& name);

    /// Makes the rectangle the projection and gives it whole to every top-level item.
    void setGeometry(float x, float y, float width, float height);

    /// Each answers whether an item took the event; a release never counts as taken.
    bool mousePush(float x, float y, int button);
    bool mouseRelease(float x, float y, int button);
    bool mouseMove(float x, float y);

    void traverse(osg::NodeVisitor& visitor) override;

private:
    template <class Operation>
    UIItem* offer(Operation operation);

    float x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    osg::ref_ptr<osg::Projection> projection_;
    osg::ref_ptr<osg::Geode> geode_;
    std::list<UIItemPtr> items_;
    UIItem* hoveredItem_ = nullptr;
    UIItem* pressedItem_ = nullptr;
};

} // namespace nqi
