#pragma once

#include "overlay/UIItem.h"

#include <osgGA/GUIEventHandler>

/// A change of mode asked for on the GUI thread (the menu), or one that the window has made already (its window
/// manager did), which travels in the window's event queue so that it takes its turn after the key and pointer
/// events that came before it.
class FullScreenRequest : public osg::Referenced {
public:
    explicit FullScreenRequest(bool on, bool made = false) : on_(on), made_(made) {}
    bool isOn() const { return on_; }

    /// The window is in that mode already: the application follows it and asks the window for nothing.
    bool isMade() const { return made_; }

private:
    bool on_;
    bool made_;
};

/// Shows the full-screen button while the pointer moves and hides it a second after the pointer has stopped elsewhere;
/// turns a double click into a change of mode, a release of Escape into windowed mode and carries out the full-screen
/// requests of the queue, each in its turn, following the window's own changes. It never takes an event.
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
