/*
 * Implements clickable pictures and pictures that fade. ButtonWidget is a small state machine:
 * pointer events move it between NORMAL, OVER and PRESSED and swap the texture's image, and a
 * release inside a pressed button runs the click handlers. SpiritImage only sets a target alpha,
 * which its callback approaches frame by frame in the update traversal. SpiritButton joins the two
 * over one shared ImageWidget.
 */
#include "overlay/ButtonWidget.h"

#include "scene/shaders/AlphaCoeffShaderAttribute.h"
#include "scene/shaders/Vocabulary.h"

#include <cmath>

namespace nqi {

namespace {

/// Closer than this, a fade has arrived.
constexpr float fadeTolerance = 0.001f;

/// The time of the first step is taken to follow a step this much earlier.
constexpr double firstStep = 0.001;

} // namespace

void ButtonWidget::setStateImage(int state, osg::Image* image)
{
    switch (state) {
    case NORMAL:
        setImage(image);
        break;
    // The pressed and hover pictures are only stored, and appear at the next change of state that
    // shows them.
    case PRESSED:
        pressedImage_ = image;
        break;
    case OVER:
        overImage_ = image;
        break;
    default:
        break;
    }
}

void ButtonWidget::show(osg::Image* image)
{
    if (image)
        texture_->setImage(image);
}

void ButtonWidget::returnToNormal()
{
    if (state_ != NORMAL) {
        state_ = NORMAL;
        // Bypasses show(), so the texture is set even when there is no normal picture.
        texture_->setImage(image_.get());
    }
}

void ButtonWidget::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled)
        returnToNormal();
}

UIItem* ButtonWidget::mousePush(float x, float y, int)
{
    if (!enabled_ || !contains(x, y))
        return nullptr;
    state_ = PRESSED;
    show(pressedImage_.get());
    return this;
}

UIItem* ButtonWidget::mouseRelease(float x, float y, int)
{
    if (!enabled_ || state_ != PRESSED)
        return nullptr;
    if (contains(x, y)) {
        // The state is settled before the handlers run, so a handler may disable the button and
        // have it stay NORMAL.
        state_ = OVER;
        show(overImage_.get());
        for (ClickHandler* handler : clickHandlers_)
            handler->onClick(*this);
    } else {
        state_ = NORMAL;
        show(image_.get());
    }
    return this;
}

UIItem* ButtonWidget::mouseEnter(float, float)
{
    if (!enabled_)
        return nullptr;
    // A press survives leaving the button: mouseLeave() shows the normal picture but keeps
    // PRESSED, and coming back restores the pressed one. A release then still clicks.
    if (state_ == PRESSED && pressedImage_) {
        show(pressedImage_.get());
        return this;
    }
    if (state_ != NORMAL || !overImage_)
        return nullptr;
    show(overImage_.get());
    state_ = OVER;
    return this;
}

UIItem* ButtonWidget::mouseLeave(float, float)
{
    show(image_.get());
    if (state_ != OVER)
        return nullptr;
    state_ = NORMAL;
    return this;
}

UIItem* ButtonWidget::mouseMove(float x, float y)
{
    return enabled_ && contains(x, y) ? this : nullptr;
}

void ButtonWidget::setVisible(bool visible)
{
    TexturedWidget::setVisible(visible);
    // Showing also enables, so an earlier setEnabled(false) lasts only until the next
    // setVisible(true).
    setEnabled(visible);
}

SpiritImage::UpdateCallback::UpdateCallback(SpiritImage& owner) : owner_(owner)
{
    // Runs while the SpiritImage is still under construction, so it may use only the owner's
    // ImageWidget base, which is complete by then. The zero matches the initial `current_`.
    osg::Vec4 color = owner.getColor();
    color.a() = 0;
    owner.setColor(color);
}

void SpiritImage::UpdateCallback::aimAt(float alpha, float speed)
{
    // Leaves `current_` alone, so a fade reversed halfway turns back from where it is, without a
    // jump.
    target_ = alpha;
    speed_ = speed;
}

void SpiritImage::UpdateCallback::update(osg::NodeVisitor* visitor, osg::Drawable* drawable)
{
    const double now = visitor->getFrameStamp()->getSimulationTime();
    if (lastTime_ == 0)
        lastTime_ = now - firstStep;

    if (std::abs(current_ - target_) > fadeTolerance) {
        // The clamp keeps a long frame from overshooting: from 0.9 towards 1 at speed 2, a frame
        // of 0.1 s would give 1.1 and ends at 1.
        const double step = speed_ * (now - lastTime_);
        if (target_ > current_)
            current_ = std::min(static_cast<float>(step + current_), target_);
        else
            current_ = std::max(static_cast<float>(current_ - step), target_);
        osg::Vec4 color = owner_.getColor();
        color.a() = current_;
        owner_.setColor(color);
    }

    osg::StateSet& state = *drawable->getOrCreateStateSet();
    state.getOrCreateUniform(NQosg::uniforms::alphaCoeff, osg::Uniform::FLOAT)->set(current_);
    // Kept up to date while no fade runs too. Otherwise a fade begun after ten idle seconds would
    // take them all as its first step and finish at once.
    lastTime_ = now;
}

SpiritImage::SpiritImage() : fade_(new UpdateCallback(*this))
{
    fade_->setDataVariance(osg::Object::DYNAMIC);
    geometry_->setUpdateCallback(fade_);
    geometry_->getOrCreateStateSet()->setAttribute(new NQosg::AlphaCoeffShaderAttribute(true));
    // The first frame draws before the first step has written the uniform.
    geometry_->getOrCreateStateSet()->getOrCreateUniform(NQosg::uniforms::alphaCoeff, osg::Uniform::FLOAT)->set(0.0f);
}

void SpiritImage::setShowSpeed(float speed)
{
    showSpeed_ = std::max(speed, 0.0f);
}

void SpiritImage::setHideSpeed(float speed)
{
    hideSpeed_ = std::max(speed, 0.0f);
}

void SpiritImage::setVisible(bool visible)
{
    if (visible)
        fade_->aimAt(showAlpha_, showSpeed_);
    else
        fade_->aimAt(hideAlpha_, hideSpeed_);
}

void SpiritButton::setVisible(bool visible)
{
    // Calls setEnabled() itself, because ButtonWidget::setVisible() would also apply the plain
    // TexturedWidget visibility. The pointer is refused from the start of the fade-out, while the
    // picture can still be seen.
    SpiritImage::setVisible(visible);
    setEnabled(visible);
}

} // namespace nqi
