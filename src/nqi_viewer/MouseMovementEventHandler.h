#pragma once

#include "overlay/UIItem.h"

#include <osgGA/GUIEventHandler>

/// Shows the full-screen button while the pointer moves and hides it a second after the pointer has stopped elsewhere;
/// turns a double click into a change of mode and a release of Escape into windowed mode. It never takes an event.
/// For the render thread.
class MouseMovementEventHandler : public osgGA::GUIEventHandler {
public:
    /// Not owned: an item of the overlay, or null for none.
    explicit MouseMovementEventHandler(nqi::UIItem* button) : button_(button) {}

    using osgGA::GUIEventHandler::handle;
    bool handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action) override;

    nqi::UIItem* getButton() const { return button_; }
    void setButton(nqi::UIItem* button) { button_ = button; }

private:
    nqi::UIItem* button_;
    float lastX_ = -1;
    float lastY_ = -1;
    double lastMoveTime_ = 0; ///< Seconds on the library's timer; the button shown at start fades after a second.
};
