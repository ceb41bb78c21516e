/*
 * Builds the keys under which a texture's description lies in a state set, and writes the five
 * values through them; the factor key is only built here, not written.
 */
#include "scene/shaders/TextureUserValues.h"

#include <osg/ValueObject>

namespace NQosg {

void TextureUserValues::store(osg::StateSet& stateSet, unsigned unit) const
{
    // getUserValue() matches the stored type, so the reader must ask for the layer as an int and
    // the alpha as a float.
    stateSet.setUserValue(textureUserValueKey(unit, "type"), type);
    stateSet.setUserValue(textureUserValueKey(unit, "type_ext"), typeExt);
    stateSet.setUserValue(textureUserValueKey(unit, "layer"), layer);
    stateSet.setUserValue(textureUserValueKey(unit, "alpha"), alpha);
    stateSet.setUserValue(textureUserValueKey(unit, "blend_mode"), blendMode);
}

std::string textureUserValueKey(unsigned unit, const std::string& field)
{
    return "texunit" + std::to_string(unit) + "|" + field;
}

std::string textureFactorKey(const std::string& typeName)
{
    return "mat|" + typeName + "|factor";
}

} // namespace NQosg
