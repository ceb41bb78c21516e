#pragma once

#include <osg/StateSet>

#include <string>

namespace NQosg {

/// What a model says about the texture of one unit. It lies in the user values of the texture's state set, under
/// keys like "texunit0|type", where NQosgUtil::UniformSetVisitor reads it.
struct TextureUserValues {
    std::string type = "Automatic"; ///< A texture type name; with any other text the unit decides the type.
    std::string typeExt = {};       ///< Makes a map when it contains "map", and a mask when it contains "mask".
    int layer = 0;
    float alpha = 1;
    std::string blendMode = "Normal";

    /// Writes all five values.
    void store(osg::StateSet& stateSet, unsigned unit) const;
};

/// The field is one of "type", "type_ext", "layer", "alpha" and "blend_mode".
std::string textureUserValueKey(unsigned unit, const std::string& field);

/// The key of the float that says how far the textures of a type replace the material's colour.
std::string textureFactorKey(const std::string& typeName);

} // namespace NQosg
