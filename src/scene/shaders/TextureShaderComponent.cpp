/*
 * Gives texture set-ups with equal unit states one shared component: componentFor() searches the
 * cache through compare(), and purge() sweeps out the entries whose component has died.
 */
#include "scene/shaders/TextureShaderComponent.h"

namespace NQosg {

bool TextureShaderComponent::compare(const TextureShaderComponent* other) const
{
    return other && state_ && other->state_ && *state_ == *other->state_;
}

TextureComponentCache& TextureComponentCache::instance()
{
    static TextureComponentCache cache;
    return cache;
}

osg::ref_ptr<TextureShaderComponent> TextureComponentCache::componentFor(TextureUnitState* state)
{
    osg::ref_ptr fresh = new TextureShaderComponent(state);
    // One lock spans the search and the insertion, so two threads with equal states cannot both
    // add a component.
    const std::lock_guard lock(mutex_);
    // A match keeps its own state, whose texture may differ from the caller's, as equality ignores
    // textures.
    for (const auto& entry : components_)
        if (osg::ref_ptr<TextureShaderComponent> known; entry.lock(known) && fresh->compare(known))
            return known;
    components_.emplace_back(fresh);
    return fresh;
}

void TextureComponentCache::purge()
{
    const std::lock_guard lock(mutex_);
    std::erase_if(components_, [](const auto& entry) {
        // Unlike valid(), lock() is safe while another thread releases the component.
        osg::ref_ptr<TextureShaderComponent> component;
        return !entry.lock(component);
    });
}

} // namespace NQosg
