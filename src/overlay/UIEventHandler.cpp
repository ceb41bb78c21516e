/*
 * Translates viewer events into calls on the overlay's root, passing on the event's coordinates
 * unchanged and a resize as a new rectangle from the origin. Other events, among them a drag with
 * a button held, are left unhandled.
 */
#include "overlay/UIEventHandler.h"

namespace nqi {

namespace {

int overlayButton(int buttons)
{
    // The tests run in order, so left wins over right, and any other value counts as the middle
    // button.
    if (buttons & osgGA::GUIEventAdapter::LEFT_MOUSE_BUTTON)
        return UIItem::LEFT_BUTTON;
    if (buttons & osgGA::GUIEventAdapter::RIGHT_MOUSE_BUTTON)
        return UIItem::RIGHT_BUTTON;
    return UIItem::MIDDLE_BUTTON;
}

} // namespace

bool UIEventHandler::handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter&, osg::Object*,
                            osg::NodeVisitor*)
{
    const float x = event.getX();
    const float y = event.getY();
    switch (event.getEventType()) {
    case osgGA::GUIEventAdapter::PUSH:
        return root_->mousePush(x, y, overlayButton(event.getButton()));
    case osgGA::GUIEventAdapter::RELEASE:
        return root_->mouseRelease(x, y, overlayButton(event.getButton()));
    case osgGA::GUIEventAdapter::MOVE:
        return root_->mouseMove(x, y);
    case osgGA::GUIEventAdapter::RESIZE:
        root_->setGeometry(0, 0, static_cast<float>(event.getWindowWidth()),
                           static_cast<float>(event.getWindowHeight()));
        // Left unhandled so that other handlers can react to the new size too.
        return false;
    default:
        return false;
    }
}

} // namespace nqi
