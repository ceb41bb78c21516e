#pragma once

#include "overlay/TexturedWidget.h"

#include <list>

namespace nqi {

/// A picture with separate pictures for the pressed and the hovered state, which calls its click handlers when a
/// press on it is released on it. Any pointer button presses. A hidden button takes no pointer event.
class ButtonWidget : public virtual ImageWidget {
public:
    enum State { NORMAL = 0, PRESSED = 1, OVER = 2 };

    class ClickHandler {
    public:
        virtual ~ClickHandler() = default;
        virtual void onClick(ButtonWidget& button) = 0;
    };

    /// The normal picture (state 0) is the item's own and sets its size; the others are drawn at that size.
    void setStateImage(int state, osg::Image* image);

    /// Not owned: whoever adds a handler keeps it alive while the button can be clicked.
    void addClickHandler(ClickHandler* handler) { clickHandlers_.push_back(handler); }

    /// Disabling a pressed or hovered button returns it to normal.
    void setEnabled(bool enabled);

    int getState() const { return state_; }

    UIItem* mouseEnter(float x, float y) override;
    UIItem* mouseLeave(float x, float y) override;
    UIItem* mouseMove(float x, float y) override;
    UIItem* mousePush(float x, float y, int button) override;
    UIItem* mouseRelease(float x, float y, int button) override;
    void setVisible(bool visible) override;

private:
    /// Gives the texture the picture, unless there is none.
    void show(osg::Image* image);
    void returnToNormal();

    int state_ = NORMAL;
    bool enabled_ = true;
    osg::ref_ptr<osg::Image> pressedImage_;
    osg::ref_ptr<osg::Image> overImage_;
    std::list<ClickHandler*> clickHandlers_;
};

/// A picture that fades in when shown and out when hidden, linearly in time, through its colour's alpha and the
/// uniform nq_AlphaCoeff. It starts transparent. Hidden, it stays in the scene at its hide alpha.
class SpiritImage : public virtual ImageWidget {
public:
    /// Steps the fade once a frame in the update traversal.
    class UpdateCallback : public osg::Drawable::UpdateCallback {
    public:
        explicit UpdateCallback(SpiritImage& owner);

        void update(osg::NodeVisitor* visitor, osg::Drawable* drawable) override;

        void aimAt(float alpha, float speed);
        float currentAlpha() const { return current_; }

    private:
        SpiritImage& owner_; ///< Outlives the callback: items go only with the whole overlay.
        float current_ = 0;
        float target_ = 0;
        float speed_ = 1;
        double lastTime_ = 0; ///< Seconds of simulation time; 0 before the first step.
    };

    SpiritImage();

    void setShowAlpha(float alpha) { showAlpha_ = alpha; }
    void setHideAlpha(float alpha) { hideAlpha_ = alpha; }

    /// Alpha per second; a negative speed counts as 0. The fade under way keeps its own.
    void setShowSpeed(float speed);
    void setHideSpeed(float speed);

    /// Only aims the fade.
    void setVisible(bool visible) override;

    float currentAlpha() const { return fade_->currentAlpha(); }

private:
    float showAlpha_ = 1;
    float hideAlpha_ = 0;
    float showSpeed_ = 1;
    float hideSpeed_ = 1;
    osg::ref_ptr<UpdateCallback> fade_;
};

/// A button that fades in and out, and takes the pointer only while shown.
class SpiritButton : public ButtonWidget, public SpiritImage {
public:
    void setVisible(bool visible) override;
};

} // namespace nqi
