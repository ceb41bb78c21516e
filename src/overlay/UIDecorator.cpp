/*
 * Keeps a list of items whose order decides both drawing and input: drawables join one geode drawn
 * in traversal order, and offer() walks the list from the back, so what is drawn on top is asked
 * first. An event's taker may be an item inside a container, and hoveredItem_ and pressedItem_
 * remember it between events. They are plain pointers, which stay valid because items_ shares
 * ownership of the items and drops none.
 */
#include "overlay/UIDecorator.h"

#include <osg/CullFace>

#include <utility>

namespace nqi {

namespace {

/// Drawn after the scene's ordinary bins.
constexpr int overlayBin = 1000;

} // namespace

UIDecorator::UIDecorator() : projection_(new osg::Projection), geode_(new osg::Geode)
{
    osg::StateSet& state = *getOrCreateStateSet();
    // OVERRIDE keeps lighting off whatever the state below says, and PROTECTED withstands an
    // override from above.
    state.setMode(GL_LIGHTING,
                  osg::StateAttribute::OFF | osg::StateAttribute::OVERRIDE | osg::StateAttribute::PROTECTED);
    state.setMode(GL_DEPTH_TEST, osg::StateAttribute::OFF);
    state.setMode(GL_BLEND, osg::StateAttribute::ON);
    // In the order of the items, so that a frame lies behind its picture and the buttons over the cameras.
    state.setRenderBinDetails(overlayBin, "TraversalOrderBin");
    state.setAttributeAndModes(new osg::CullFace(osg::CullFace::BACK), osg::StateAttribute::ON);

    geode_->setCullingActive(false);
    projection_->setMatrix(osg::Matrixd::ortho2D(-1, 1, -1, 1));
    projection_->addChild(geode_);
    addChild(projection_);
}

void UIDecorator::addItem(UIItemPtr item)
{
    AddDrawableVisitor visitor(geode_.get());
    // The visitor must run before the move below empties the pointer.
    item->accept(visitor);
    items_.push_back(std::move(item));
}

UIItem* UIDecorator::findItem(const std::string& name)
{
    SearchByNameVisitor visitor(name);
    for (const UIItemPtr& item : items_)
        if (!item->accept(visitor))
            break;
    return visitor.found();
}

void UIDecorator::setGeometry(float x, float y, float width, float height)
{
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
    projection_->setMatrix(osg::Matrixd::ortho2D(x, width, y, height));
    for (const UIItemPtr& item : items_)
        item->setGeometry(x, y, width, height);
}

template <class Operation>
UIItem* UIDecorator::offer(Operation operation)
{
    for (auto item = items_.rbegin(); item != items_.rend(); ++item)
        if (UIItem* taker = operation(**item))
            return taker;
    return nullptr;
}

bool UIDecorator::mousePush(float x, float y, int button)
{
    UIItem* taker = offer([&](UIItem& item) { return item.mousePush(x, y, button); });
    if (!taker)
        return false;
    pressedItem_ = taker;
    return true;
}

bool UIDecorator::mouseRelease(float x, float y, int button)
{
    UIItem* taker = nullptr;
    // The pressed item hears of the release first, wherever the pointer is now, and is forgotten
    // only if it takes the release itself. If it answers null, the release is offered around like
    // any other event.
    if (pressedItem_) {
        taker = pressedItem_->mouseRelease(x, y, button);
        if (taker == pressedItem_)
            pressedItem_ = nullptr;
    }
    if (!taker)
        offer([&](UIItem& item) { return item.mouseRelease(x, y, button); });
    return false;
}

bool UIDecorator::mouseMove(float x, float y)
{
    UIItem* taker = offer([&](UIItem& item) { return item.mouseMove(x, y); });
    if (taker != hoveredItem_) {
        // Leave comes before enter, and both go straight to the item, not through its container.
        // Motion within the same item sends neither.
        if (hoveredItem_)
            hoveredItem_->mouseLeave(x, y);
        hoveredItem_ = taker;
        if (taker)
            taker->mouseEnter(x, y);
    }
    return taker != nullptr;
}

void UIDecorator::traverse(osg::NodeVisitor& visitor)
{
    if (visitor.getVisitorType() != osg::NodeVisitor::INTERSECTION_VISITOR)
        osg::Group::traverse(visitor);
}

} // namespace nqi
