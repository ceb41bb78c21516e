/*
 * Sends pointer events straight to buttons and runs image fades by hand, without a viewer or
 * window. For buttons, the tests compare the item returned by each pointer call (null when the
 * event is not taken), the state, the picture on the quad and the clicks logged by handlers. For
 * fades, fadeAt() plays chosen frame times through the geometry's update callback and returns the
 * opacity reached. The fade's progress lives in the item, so successive fadeAt() calls on one item
 * continue the same fade.
 */
#include "Items.h"

#include "scene/shaders/Vocabulary.h"

#include <gmock/gmock.h>

using namespace nqi;
using namespace test;
using testing::ElementsAre;
using testing::FloatNear;
using testing::IsEmpty;

namespace {

/// A 100-pixel button at the origin with all three pictures, whose clicks two handlers log.
struct Button {
    Button()
    {
        button.setName("go");
        button.setStateImage(ButtonWidget::NORMAL, normal.get());
        button.setStateImage(ButtonWidget::PRESSED, pressed.get());
        button.setStateImage(ButtonWidget::OVER, over.get());
        // The tags tell the two logs apart: a click on this button is logged as "first:go" in one
        // and "second:go" in the other.
        first.tag = "first:";
        second.tag = "second:";
        button.addClickHandler(&first);
        button.addClickHandler(&second);
        button.setVisible(true);
        button.setGeometry(0, 0, 100, 100);
    }

    const osg::Image* shown()
    {
        // The picture is identified by its address, so the three pictures can have the same size
        // and content.
        const osg::StateSet& state = *button.getGeometryNode()->getStateSet();
        return state.getTextureAttribute(0, osg::StateAttribute::TEXTURE)->asTexture()->getImage(0);
    }

    osg::ref_ptr<osg::Image> normal = makePicture(100, 100), pressed = makePicture(100, 100),
                             over = makePicture(100, 100);
    ButtonWidget button;
    ClickLog first, second;
};

TEST(ButtonWidget, ClicksWhenAPressOnItIsReleasedOnIt)
{
    Button b;
    EXPECT_EQ(b.button.mouseEnter(50, 50), &b.button);
    EXPECT_EQ(b.shown(), b.over.get());
    EXPECT_EQ(b.button.mousePush(50, 50, UIItem::RIGHT_BUTTON), &b.button);
    EXPECT_EQ(b.shown(), b.pressed.get());
    // The release need not be where the press was, just on the button. The pointer is still there,
    // so the state goes to OVER, not NORMAL.
    EXPECT_EQ(b.button.mouseRelease(60, 60, UIItem::RIGHT_BUTTON), &b.button);
    EXPECT_EQ(b.button.getState(), ButtonWidget::OVER);
    EXPECT_EQ(b.shown(), b.over.get());
    EXPECT_THAT(b.first.clicks, ElementsAre("first:go"));
    EXPECT_THAT(b.second.clicks, ElementsAre("second:go"));
}

TEST(ButtonWidget, AReleaseOffItReturnsItToNormalWithoutClick)
{
    Button b;
    b.button.mousePush(50, 50, UIItem::LEFT_BUTTON);
    // x = 150 is past the right edge at 100, yet the button takes the release because the press
    // began on it.
    EXPECT_EQ(b.button.mouseRelease(150, 50, UIItem::LEFT_BUTTON), &b.button);
    EXPECT_EQ(b.button.getState(), ButtonWidget::NORMAL);
    EXPECT_EQ(b.shown(), b.normal.get());
    EXPECT_THAT(b.first.clicks, IsEmpty());
}

TEST(ButtonWidget, StaysPressedWhileThePointerLeavesAndComesBack)
{
    Button b;
    b.button.mousePush(50, 50, UIItem::LEFT_BUTTON);
    // State and picture part here: the button shows its normal picture while its state stays
    // PRESSED, which lets the pressed picture return on re-entry without a new press.
    EXPECT_EQ(b.button.mouseLeave(150, 50), nullptr);
    EXPECT_EQ(b.shown(), b.normal.get());
    EXPECT_EQ(b.button.getState(), ButtonWidget::PRESSED);
    EXPECT_EQ(b.button.mouseEnter(50, 50), &b.button);
    EXPECT_EQ(b.shown(), b.pressed.get());
}

TEST(ButtonWidget, WithoutOverPictureIsNotHoveredButStillClicks)
{
    const osg::ref_ptr normal = makePicture(100, 100);
    ButtonWidget button;
    ClickLog log;
    button.setStateImage(ButtonWidget::NORMAL, normal.get());
    button.addClickHandler(&log);
    button.setVisible(true);
    button.setGeometry(0, 0, 100, 100);
    EXPECT_EQ(button.mouseEnter(50, 50), nullptr);
    EXPECT_EQ(button.getState(), ButtonWidget::NORMAL);
    button.mousePush(50, 50, UIItem::LEFT_BUTTON);
    button.mouseRelease(50, 50, UIItem::LEFT_BUTTON);
    // The state becomes OVER after a click even though there is no picture for it and mouseEnter()
    // was refused.
    EXPECT_EQ(button.getState(), ButtonWidget::OVER);
    // One click with an empty name and an empty tag, which is not the same as an empty log.
    EXPECT_THAT(log.clicks, ElementsAre(""));
}

TEST(ButtonWidget, HiddenIgnoresThePointerAndHidingReturnsItToNormal)
{
    Button b;
    b.button.mousePush(50, 50, UIItem::LEFT_BUTTON);
    // Hiding also drops the press in progress, so the later release is not taken and logs no
    // click.
    b.button.setVisible(false);
    EXPECT_EQ(b.button.getState(), ButtonWidget::NORMAL);
    EXPECT_EQ(b.shown(), b.normal.get());
    EXPECT_EQ(b.button.mousePush(50, 50, UIItem::LEFT_BUTTON), nullptr);
    EXPECT_EQ(b.button.mouseMove(50, 50), nullptr);
    EXPECT_EQ(b.button.mouseRelease(50, 50, UIItem::LEFT_BUTTON), nullptr);
    EXPECT_THAT(b.first.clicks, IsEmpty());
}

/// Runs the fade's update callback at the times, in seconds.
float fadeAt(SpiritImage& item, std::initializer_list<double> times)
{
    osg::Drawable& geometry = *item.getGeometryNode();
    osg::NodeVisitor visitor(osg::NodeVisitor::UPDATE_VISITOR, osg::NodeVisitor::TRAVERSE_ALL_CHILDREN);
    const osg::ref_ptr stamp = new osg::FrameStamp;
    visitor.setFrameStamp(stamp);
    // The visitor and stamp are new in each call, so the time of the previous frame has to be
    // remembered on the item's side.
    for (const double time : times) {
        stamp->setSimulationTime(time);
        geometry.getUpdateCallback()->run(&geometry, &visitor);
    }
    // A value no fade reaches, so a uniform that could not be read fails the comparisons below.
    float coefficient = -1;
    geometry.getStateSet()->getUniform(NQosg::uniforms::alphaCoeff)->get(coefficient);
    EXPECT_FLOAT_EQ(coefficient, item.currentAlpha());
    EXPECT_FLOAT_EQ(item.getColor().a(), item.currentAlpha());
    return coefficient;
}

TEST(SpiritImage, FadesLinearlyToItsTargetAndStopsThere)
{
    SpiritImage item;
    EXPECT_EQ(item.getColor().a(), 0);
    item.setShowAlpha(0.85f);
    item.setShowSpeed(2.0f);
    item.setHideSpeed(1.0f);
    item.setVisible(true);
    // 0.2 s at a speed of 2 per second adds 0.4; the remaining 0.002 or so comes from the first
    // frame, at 10.0.
    EXPECT_THAT(fadeAt(item, {10.0, 10.2}), FloatNear(0.402f, 1e-3f));
    EXPECT_THAT(fadeAt(item, {10.4}), FloatNear(0.802f, 1e-3f));
    // 0.03 s more would give about 0.86, so the opacity stops at the target of 0.85 and later
    // frames leave it there.
    EXPECT_FLOAT_EQ(fadeAt(item, {10.43, 11, 12}), 0.85f);

    item.setVisible(false);
    // The last frame was at 12, so half a second at a hide speed of 1 takes 0.85 down to 0.35.
    EXPECT_THAT(fadeAt(item, {12.5}), FloatNear(0.35f, 1e-3f));
    EXPECT_FLOAT_EQ(fadeAt(item, {13.0, 14.0}), 0.0f);
    // Traversals skip a node whose mask is zero, so a fade-out could not run if hiding cleared the
    // mask.
    EXPECT_EQ(item.getGeometryNode()->getNodeMask(), 0xFFFFFFFFu);
}

TEST(SpiritImage, ANegativeSpeedStandsStill)
{
    SpiritImage item;
    item.setShowSpeed(-1);
    item.setVisible(true);
    EXPECT_EQ(fadeAt(item, {1, 2, 3}), 0);
}

TEST(SpiritButton, HiddenStaysInTheSceneAndTakesNoPointer)
{
    SpiritButton button;
    button.setImage(makePicture(64, 64).get());
    button.setVisible(true);
    button.setGeometry(0, 0, 64, 64);
    // The casts choose the UIItem that belongs to the ButtonWidget base, which is the pointer that
    // mouseMove() returns.
    EXPECT_EQ(button.mouseMove(32, 32), static_cast<UIItem*>(static_cast<ButtonWidget*>(&button)));
    button.setVisible(false);
    EXPECT_EQ(button.mousePush(32, 32, UIItem::LEFT_BUTTON), nullptr);
    EXPECT_EQ(button.getGeometryNode()->getNodeMask(), 0xFFFFFFFFu);
}

} // namespace
