#pragma once

#include "scene/shaders/Vocabulary.h"

#include <osg/TexMat>
#include <osg/Texture>
#include <osg/observer_ptr>

#include <map>
#include <string>
#include <vector>

namespace NQosg {

/// What the texture of one unit means to the surface, from which the composer writes the code that samples it.
/// The setters check nothing; resolveTextureUnitStates() leaves out what cannot be used.
class TextureUnitState : public osg::Object {
public:
    enum Type {
        DIFFUSE_TEXTURE_ID,
        OPACITY_TEXTURE_ID,
        REFLECTION_TEXTURE_ID,
        EMISSIVE_TEXTURE_ID,
        SPECULAR_TEXTURE_ID,
        NORMALMAP_TEXTURE_ID,
        SHADOW_TEXTURE_ID,
        AMBIENT_TEXTURE_ID,
        LIGHTPROJ_TEXTURE_ID,
        UNKNOWN_TEXTURE_ID
    };

    enum BlendMode { ADDITIVE = 1, MODULATE = 2, NORMAL = 5, SUBTRACT = 24, OVERLAY = 30 };

    TextureUnitState() = default;
    TextureUnitState(const TextureUnitState& other, const osg::CopyOp& copyOp = osg::CopyOp::SHALLOW_COPY)
        : Object(other, copyOp), texture_(other.texture_), values_(other.values_)
    {
    }

    META_Object(NQosg, TextureUnitState);

    /// The texture is not kept alive.
    osg::Texture* getTexture() const { return texture_.get(); }
    void setTexture(osg::Texture* texture) { texture_ = texture; }

    int getUnit() const { return values_.unit; }
    void setUnit(int unit) { values_.unit = unit; }

    int getType() const { return values_.type; }
    void setType(int type) { values_.type = type; }

    /// The layers of one type are blended in ascending order.
    int getLayer() const { return values_.layer; }
    void setLayer(int layer) { values_.layer = layer; }

    int getBlendMode() const { return values_.blendMode; }
    void setBlendMode(int blendMode) { values_.blendMode = blendMode; }

    /// The weight of the layer in its blend.
    float getAlpha() const { return values_.alpha; }
    void setAlpha(float alpha) { values_.alpha = alpha; }

    /// A map is also weighted by the mask of its type and layer.
    bool getIsMap() const { return values_.isMap; }
    void setIsMap(bool isMap) { values_.isMap = isMap; }

    /// A mask gives no colour of its own.
    bool getIsMask() const { return values_.isMask; }
    void setIsMask(bool isMask) { values_.isMask = isMask; }

    osg::TexMat* getTexMat() const { return values_.texMat.get(); }
    void setTexMat(osg::TexMat* texMat) { values_.texMat = texMat; }

    /// The stem of the texture's GLSL names, as "Diffuse0" or "Opacity1Mask".
    std::string textureName() const;

    /// The textures are not compared, and the texture matrices by identity.
    bool operator==(const TextureUnitState& other) const { return values_ == other.values_; }

protected:
    ~TextureUnitState() override = default;

private:
    struct Values {
        int unit = MAX_TEXTURE_UNITS;
        int type = UNKNOWN_TEXTURE_ID;
        int layer = 0;
        int blendMode = NORMAL;
        float alpha = 1;
        bool isMap = false;
        bool isMask = false;
        osg::ref_ptr<osg::TexMat> texMat;

        bool operator==(const Values&) const = default;
    };

    osg::observer_ptr<osg::Texture> texture_;
    Values values_;
};

/// The type of a buffer texture that holds the matrices of instances.
inline constexpr int INSTANCE_MATRICES_TEXTURE_ID = 20;

/// UNKNOWN_TEXTURE_ID for an unknown name.
int textureIdByName(const std::string& name);

/// Empty for an id without a name.
std::string nameByTextureId(int id);

/// NORMAL for an unknown name.
int blendModeByName(const std::string& name);

/// "Normal" for an unknown mode.
std::string nameByBlendMode(int blendMode);

using TextureUnitStates = std::vector<osg::ref_ptr<TextureUnitState>>;
using StatesByUnit = std::map<int, osg::ref_ptr<TextureUnitState>>;

/// Reduces the states of one drawable to the last one of each unit, and to the lowest unit of each texture name.
/// A state that is both map and mask is changed to be neither.
StatesByUnit resolveTextureUnitStates(const TextureUnitStates& states);

} // namespace NQosg
