#pragma once

#include "plugins/fbx/format/Document.h"

#include <osg/Material>
#include <osg/Texture2D>
#include <osg/Uniform>
#include <osgDB/Options>

#include <cfloat>
#include <climits>
#include <map>
#include <optional>

namespace pluginfbx {

/// What one texture unit of a material is for, as the shader composition reads it from the user values.
struct FbxTextureRecord {
    std::string type = "Undefined";
    std::string type_ext;
    int layer = INT_MAX;
    float alpha = FLT_MAX;
    std::string blend_mode = "Normal";
    osg::Vec3f scale;
    osg::Vec3f translation;
    osg::Vec3f rotation; ///< Radians.
};

/// A kit material in scene-graph form. Copies share the material and the textures.
struct FbxMaterialRecord {
    osg::ref_ptr<osg::Material> material;
    double diffuseFactor = 1.0;
    double reflectionFactor = 1.0;
    double emissiveFactor = 1.0;
    bool transparent = false; ///< Set where the node's visibility is animated.
    double transparencyFromColour = 0.0;
    bool useTransparencyColour = false;
    bool hasEmissiveTexture = false;
    std::vector<osg::ref_ptr<osg::Texture2D>> textures; ///< By texture unit.
    std::map<int, std::string> uvSets;
    std::vector<FbxTextureRecord> textureRecords; ///< One per texture.
    std::vector<osg::ref_ptr<osg::Uniform>> uniforms;
};

/// Converts the materials of one import, each once, and loads every texture file once. Images come through the
/// read options, so that a model in an archive finds its textures there; embedded images are decoded in memory.
class FbxMaterialConverter {
public:
    FbxMaterialConverter(std::string directory, const osgDB::Options* options, bool lightmapTextures);

    FbxMaterialRecord convertMaterial(const fbxfile::Object& material);

    /// Inverts every material's transparency when most of them are clear, as some exporters write it inverted.
    void checkInvertedTransparency();

private:
    void collectTextures(const fbxfile::Object* object, std::vector<const fbxfile::Object*> parents,
                         const std::string& materialProperty, const fbxfile::Object& material,
                         FbxMaterialRecord& record, int layer, const std::string& typeExt);
    void applyTexturePropertyRules(const std::string& materialProperty, const fbxfile::Object& material,
                                   FbxMaterialRecord& record);
    osg::ref_ptr<osg::Texture2D> loadFbxTexture(const fbxfile::Object& texture);
    osg::ref_ptr<osg::Image> readTextureImage(const fbxfile::Object& texture);
    osg::ref_ptr<osg::Image> readEmbeddedImage(const fbxfile::Object& texture, const std::string& fileName);
    /// The name within the model's folder, or the name itself when it is absolute.
    std::string inDirectory(const std::string& name) const;

    std::map<const fbxfile::Object*, FbxMaterialRecord> materialCache_;
    std::map<std::string, osg::ref_ptr<osg::Texture2D>> textureCache_;
    std::map<const fbxfile::Object*, osg::ref_ptr<osg::Texture2D>> unnamedTextureCache_;
    osg::ref_ptr<const osgDB::Options> options_;
    std::string directory_;
    bool lightmapTextures_;
};

/// "DiffuseColor" gives "Diffuse", "TransparentColor" "Opacity", "ReflectionFactor" "Reflection".
std::string textureTypeFromProperty(std::string property);

} // namespace pluginfbx
