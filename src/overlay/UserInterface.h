#pragma once

#include "overlay/ButtonWidget.h"
#include "overlay/UIDecorator.h"
#include "overlay/UIEventHandler.h"

#include <osgDB/Options>

#include <functional>
#include <istream>
#include <map>

namespace nqxml {
class Node;
}

namespace nqi {

class SpiritImage;
class UIGridLayout;

/// The overlay that a GUI configuration describes, with its event handler, and the services the application needs of
/// it by item name: click callbacks, showing and hiding. Once its root is in a scene, every call belongs to the
/// render thread. Its buttons point to its click handler, so it must outlive them in use.
///
///     UserInterface ui(configuration, options);
///     ui.addClickCallback("bigstart", [&](const std::string&) { start(); });
///     ui.showWidget("bigstart");
class UserInterface {
public:
    using ClickCallback = std::function<void(const std::string& name)>;

    /// Calls the callbacks of the clicked button's name, in the order they were added.
    class ClickHandler : public ButtonWidget::ClickHandler {
    public:
        void onClick(ButtonWidget& button) override;
        void addCallback(const std::string& name, ClickCallback callback);

    private:
        std::multimap<std::string, ClickCallback> callbacks_;
    };

    /// Reads the whole configuration, and its images with the options (which may be null). Throws nqxml::XmlError
    /// for text that is not XML, std::logic_error for an item or an image that cannot be made, and
    /// boost::bad_lexical_cast for a number that does not read.
    UserInterface(std::istream& configuration, osgDB::Options* options);

    UserInterface(const UserInterface&) = delete;
    UserInterface& operator=(const UserInterface&) = delete;

    UIDecorator* getRoot() const { return root_.get(); }
    UIEventHandler* getEventHandler() const { return eventHandler_.get(); }

    /// The name need not exist yet.
    void addClickCallback(const std::string& name, ClickCallback callback);

    /// The first item of the name; throws std::invalid_argument, changing nothing, when there is none.
    void showWidget(const std::string& name);
    void hideWidget(const std::string& name);

private:
    void load(std::istream& configuration);
    UIItemPtr createItem(const nqxml::Node& node);
    UIItemPtr readGrid(const nqxml::Node& node);
    UIItemPtr readImageArea(const nqxml::Node& node);
    void readItemAttributes(UIItem& item, const nqxml::Node& node);
    void readImage(ImageWidget& widget, const nqxml::Node& node);
    void readButton(ButtonWidget& button, const nqxml::Node& node);
    void readSpirit(SpiritImage& spirit, const nqxml::Node& node);
    UIItem& widget(const std::string& name);

    osg::ref_ptr<osgDB::Options> options_;
    osg::ref_ptr<UIDecorator> root_;
    osg::ref_ptr<UIEventHandler> eventHandler_;
    ClickHandler clickHandler_;
};

} // namespace nqi
