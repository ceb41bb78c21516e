#pragma once

#include "scene/shaders/TextureUnitState.h"

#include <osg/Shader>

#include <mutex>

namespace NQosg {

/// Brings the state of one texture unit to the composer, and no shader text of its own.
class TextureShaderComponent : public osg::ShaderComponent {
public:
    explicit TextureShaderComponent(TextureUnitState* state = nullptr) : state_(state) {}

    /// Shares the unit state, whatever the copy operation.
    TextureShaderComponent(const TextureShaderComponent& other, const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY)
        : ShaderComponent(other, copyOp), state_(other.state_)
    {
    }

    META_Object(NQosg, TextureShaderComponent);

    TextureUnitState* getTextureUnitState() const { return state_.get(); }
    TextureUnitState* textureUnitState() const { return state_.get(); }
    void setTextureUnitState(TextureUnitState* state) { state_ = state; }

    /// True when both components hold a unit state and the two are equal.
    bool compare(const TextureShaderComponent* other) const;

protected:
    ~TextureShaderComponent() override = default;

private:
    osg::ref_ptr<TextureUnitState> state_;
};

/// The components in use, so that equal texture set-ups share one, and with it one program. It keeps none alive.
/// Any thread may use it.
class TextureComponentCache {
public:
    static TextureComponentCache& instance();

    /// The living component with an equal state, or a new one with this state.
    osg::ref_ptr<TextureShaderComponent> componentFor(TextureUnitState* state);

    /// Forgets the components that no longer exist.
    void purge();

private:
    std::mutex mutex_;
    std::vector<osg::observer_ptr<TextureShaderComponent>> components_;
};

} // namespace NQosg
