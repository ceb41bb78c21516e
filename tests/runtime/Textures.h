#pragma once

#include <osg/Node>
#include <osg/Texture>

namespace test {

/// The picture of the unit-0 texture that the node's own state set holds, or null.
inline const osg::Image* textureOf(const osg::Node* node)
{
    const osg::StateSet* state = node ? node->getStateSet() : nullptr;
    const auto* texture =
        state ? dynamic_cast<const osg::Texture*>(state->getTextureAttribute(0, osg::StateAttribute::TEXTURE))
              : nullptr;
    return texture ? texture->getImage(0) : nullptr;
}

} // namespace test
