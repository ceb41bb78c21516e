/*
 * Turns window events into visibility of the full-screen button and mode changes of the current
 * application. Motion records a place and a time, which later frame events compare with the clock
 * to hide the button. Without a button or an application, the matching steps are skipped.
 */
#include "nqi_viewer/MouseMovementEventHandler.h"

#include "nqi_viewer/ViewerApp.h"

#include <osg/Timer>

namespace {

/// Seconds after the last motion before the button goes.
constexpr double hideDelay = 1.0;

} // namespace

bool MouseMovementEventHandler::handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter&)
{
    const float x = event.getX(), y = event.getY();
    switch (event.getEventType()) {
    case osgGA::GUIEventAdapter::MOVE:
        // A MOVE to the place already recorded is no motion: it neither shows the button nor
        // restarts the delay.
        if (button_ && (x != lastX_ || y != lastY_)) {
            button_->setVisible(true);
            lastX_ = x;
            lastY_ = y;
            lastMoveTime_ = osg::Timer::instance()->time_s();
        }
        break;
    case osgGA::GUIEventAdapter::DOUBLECLICK:
        if (ViewerApp* app = ViewerApp::current)
            app->setFullscreen(!app->isFullscreen());
        break;
    case osgGA::GUIEventAdapter::KEYUP:
        if (event.getKey() == osgGA::GUIEventAdapter::KEY_Escape)
            if (ViewerApp* app = ViewerApp::current)
                app->setFullscreen(false);
        break;
    case osgGA::GUIEventAdapter::USER:
        // Other user events, or ones without data, give a null cast and are ignored.
        if (const auto* request = dynamic_cast<const FullScreenRequest*>(event.getUserData()))
            if (ViewerApp* app = ViewerApp::current) {
                if (request->isMade())
                    app->followWindow(request->isOn());
                else
                    app->setFullscreen(request->isOn());
            }
        break;
    case osgGA::GUIEventAdapter::FRAME:
        // Runs on each frame event, since a resting pointer sends no motion: after a last move at
        // 5.0 s, the button goes on the first frame past 6.0 s, unless the pointer rests on it.
        if (button_ && !button_->contains(x, y) && osg::Timer::instance()->time_s() > lastMoveTime_ + hideDelay)
            button_->setVisible(false);
        break;
    default:
        break;
    }
    return false;
}
