/*
 * Gives an item that overrides nothing its behaviour: it takes no pointer event, contains no
 * point, has no drawable and shows itself to a visitor once.
 */
#include "overlay/UIItem.h"

#include <osg/Geode>

namespace nqi {

UIItem* UIItem::mouseEnter(float, float)
{
    return nullptr;
}

UIItem* UIItem::mouseLeave(float, float)
{
    return nullptr;
}

UIItem* UIItem::mouseMove(float, float)
{
    return nullptr;
}

UIItem* UIItem::mousePush(float, float, int)
{
    return nullptr;
}

UIItem* UIItem::mouseRelease(float, float, int)
{
    return nullptr;
}

bool UIItem::contains(float, float)
{
    return false;
}

osg::Drawable* UIItem::getDrawable()
{
    return nullptr;
}

bool UIItem::accept(UIItemVisitor& visitor)
{
    return visitor.apply(*this);
}

bool AddDrawableVisitor::apply(UIItem& item)
{
    if (osg::Drawable* drawable = item.getDrawable())
        geode_->addDrawable(drawable);
    return true;
}

bool SearchByNameVisitor::apply(UIItem& item)
{
    if (item.getName() == name_)
        found_ = &item;
    // found_ is never reset, so a visitor that has found its item stops any later traversal at
    // once.
    return !found_;
}

} // namespace nqi
