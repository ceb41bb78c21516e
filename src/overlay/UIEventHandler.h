#pragma once

#include "overlay/UIDecorator.h"

#include <osgGA/GUIEventHandler>

namespace nqi {

/// Hands the viewer's pointer presses, releases and motion to the overlay, and keeps the overlay the size of the
/// window. An event counts as handled when an overlay item took it. For the render thread.
class UIEventHandler : public osgGA::GUIEventHandler {
public:
    explicit UIEventHandler(UIDecorator* root) : root_(root) {}

    using osgGA::GUIEventHandler::handle;
    bool handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter& action, osg::Object* object,
                osg::NodeVisitor* visitor) override;

private:
    osg::ref_ptr<UIDecorator> root_;
};

} // namespace nqi
