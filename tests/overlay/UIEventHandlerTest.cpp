/*
 * Feeds made-up window and mouse events to a UIEventHandler and watches what reaches the item
 * below it. The Overlay fixture links a handler to a root decorator holding one ButtonLog, builds
 * events with event() and passes them on with handle(). Tests then look at the handler's result,
 * true when an item took the event, and at the geometry or button codes the item received.
 */
#include "overlay/UIEventHandler.h"
#include "Items.h"

#include <gmock/gmock.h>
#include <osgGA/EventVisitor>

using namespace nqi;
using namespace test;

namespace {

/// Records the button codes of the presses and releases it takes.
class ButtonLog : public ImageWidget {
public:
    UIItem* mousePush(float x, float y, int button) override
    {
        // Recorded before the hit test, so presses outside the item are logged too, although they
        // are not taken.
        pushes.push_back(button);
        return contains(x, y) ? this : nullptr;
    }

    std::vector<int> pushes;
};

// The adapter's methods are pure virtual, so empty bodies are needed to have an object to pass to
// the handler.
struct NoActions : osgGA::GUIActionAdapter {
    void requestRedraw() override {}
    void requestContinuousUpdate(bool) override {}
    void requestWarpPointer(float, float) override {}
};

struct Overlay {
    Overlay()
    {
        item->setImage(makePicture(100, 100).get());
        item->setVisible(true);
        root->addItem(item);
    }

    bool handle(osgGA::GUIEventAdapter* event)
    {
        osgGA::EventVisitor visitor;
        NoActions actions;
        return handler->handle(*event, actions, nullptr, &visitor);
    }

    osgGA::GUIEventAdapter* event(osgGA::GUIEventAdapter::EventType type, float x, float y, int button = 0)
    {
        // The vector owns the event. The raw pointer returned stays valid as long as the fixture
        // lives, even when more events are added.
        events.push_back(new osgGA::GUIEventAdapter);
        osgGA::GUIEventAdapter* made = events.back().get();
        made->setEventType(type);
        made->setX(x);
        made->setY(y);
        made->setButton(button);
        return made;
    }

    // Must be declared before the handler, whose initialiser uses it; members are initialised in
    // the order of declaration.
    osg::ref_ptr<UIDecorator> root = new UIDecorator;
    osg::ref_ptr<UIEventHandler> handler = new UIEventHandler(root.get());
    std::shared_ptr<ButtonLog> item = std::make_shared<ButtonLog>();
    std::vector<osg::ref_ptr<osgGA::GUIEventAdapter>> events;
};

TEST(UIEventHandler, KeepsTheOverlayTheSizeOfTheWindow)
{
    Overlay overlay;
    osgGA::GUIEventAdapter* resize = overlay.event(osgGA::GUIEventAdapter::RESIZE, 0, 0);
    resize->setWindowRectangle(0, 0, 960, 540);
    // The resize is acted on but reported as not handled, and the item gets its size without a
    // setGeometry() call from the test.
    EXPECT_FALSE(overlay.handle(resize));
    float x, y, width, height;
    overlay.item->getGeometry(x, y, width, height);
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 540);
}

TEST(UIEventHandler, HandsPressesToTheOverlayWithItsButtonCodes)
{
    Overlay overlay;
    overlay.root->setGeometry(0, 0, 100, 100);
    using Event = osgGA::GUIEventAdapter;
    EXPECT_TRUE(overlay.handle(overlay.event(Event::PUSH, 50, 50, Event::LEFT_MOUSE_BUTTON)));
    // x = 150 is outside the 100-pixel item, so the result is false, but the item was still
    // offered the press and its code is in the log.
    EXPECT_FALSE(overlay.handle(overlay.event(Event::PUSH, 150, 50, Event::RIGHT_MOUSE_BUTTON)));
    overlay.handle(overlay.event(Event::PUSH, 50, 50, Event::MIDDLE_MOUSE_BUTTON));
    EXPECT_THAT(overlay.item->pushes,
                testing::ElementsAre(UIItem::LEFT_BUTTON, UIItem::RIGHT_BUTTON, UIItem::MIDDLE_BUTTON));

    // Drags, double clicks and keys do not reach the items.
    EXPECT_FALSE(overlay.handle(overlay.event(Event::DRAG, 50, 50, Event::LEFT_MOUSE_BUTTON)));
    EXPECT_FALSE(overlay.handle(overlay.event(Event::DOUBLECLICK, 50, 50, Event::LEFT_MOUSE_BUTTON)));
    EXPECT_FALSE(overlay.handle(overlay.event(Event::KEYDOWN, 50, 50)));
    // Unhandled events also return false, so the unchanged count of three is what shows that
    // nothing reached mousePush().
    EXPECT_EQ(overlay.item->pushes.size(), 3u);
}

} // namespace
