/*
 * Converts the surface materials of a parsed FBX file into OpenSceneGraph materials and textures,
 * with a record describing each texture. convertMaterial() first sends the connected textures
 * through collectTextures(), which recurses into layered and nested ones, and then reads the
 * colours, because the textures decide how transparency and lightmaps are treated. Pictures come
 * from the file itself where it embeds them, otherwise from disk. Materials and textures are
 * cached, so objects used twice share their OSG counterparts. checkInvertedTransparency() works on
 * the cached materials and belongs after the last conversion.
 */
#include "plugins/fbx/FbxMaterialConverter.h"

#include "foundation/Base64.h"
#include "foundation/PictureSize.h"

#include <osg/Notify>
#include <osgDB/FileNameUtils>
#include <osgDB/ReadFile>
#include <osgDB/Registry>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <sstream>

namespace pluginfbx {
namespace {

/// Nested textures deeper than this are a cycle or an attack.
constexpr size_t MAX_TEXTURE_NESTING = 16;

// The values of a layered texture's "BlendModes" that collectTextures() gives a name; others leave
// the record's blend mode as it was created.
constexpr int LAYER_BLEND_ADDITIVE = 1;
constexpr int LAYER_BLEND_MODULATE = 2;
constexpr int LAYER_BLEND_SUBTRACT = 24;
constexpr int LAYER_BLEND_OVERLAY = 30;
constexpr int WRAP_REPEAT = 0;

/// The kit's order of the properties of a surface material; others follow in the order they are connected.
const char* const MATERIAL_PROPERTY_ORDER[] = {
    "ShadingModel",
    "MultiLayer",
    "EmissiveColor",
    "EmissiveFactor",
    "AmbientColor",
    "AmbientFactor",
    "DiffuseColor",
    "DiffuseFactor",
    "NormalMap",
    "Bump",
    "BumpFactor",
    "TransparentColor",
    "TransparencyFactor",
    "DisplacementColor",
    "DisplacementFactor",
    "VectorDisplacementColor",
    "VectorDisplacementFactor",
    "SpecularColor",
    "SpecularFactor",
    "ShininessExponent",
    "ReflectionColor",
    "ReflectionFactor",
};

bool isTexture(const fbxfile::Object& object)
{
    return object.kind == "Texture" || object.kind == "LayeredTexture";
}

bool isFileTexture(const fbxfile::Object& object)
{
    return object.kind == "Texture";
}

std::string lowerCase(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 have where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

osg::Vec3d colour(const fbxfile::Object& object, std::string_view name, const osg::Vec3d& fallback)
{
    const fbxfile::PropertyValue* value = object.find(name);
    // A property with fewer than three numbers counts as absent; its numbers are not mixed with
    // the fallback's.
    if (!value || value->numbers.size() < 3)
        return fallback;
    return {value->numbers[0], value->numbers[1], value->numbers[2]};
}

// A missing element and an element without a value both give an empty string, which callers take
// as "not stated".
std::string elementText(const fbxfile::Object& object, const char* name)
{
    const fbxfile::Element* element = object.child(name);
    const fbxfile::Property* value = element ? element->property(0) : nullptr;
    return value ? value->toString() : std::string();
}

/// The property names of a material that have textures, in the kit's order.
std::vector<std::string> texturedProperties(const fbxfile::Object& material)
{
    // This order decides the texture units: with pictures on "Bump" and "DiffuseColor", the
    // diffuse one is collected first, whatever the order of the links.
    std::vector<std::string> names;
    for (const char* name : MATERIAL_PROPERTY_ORDER)
        for (const fbxfile::Link& link : material.sources)
            if (link.property == name && isTexture(*link.object)) {
                names.emplace_back(name);
                // One textured link is enough; without the break a property with two textures
                // would be listed, and its textures collected, twice.
                break;
            }
    // Picks up the textured properties that the fixed order does not know, each once.
    for (const fbxfile::Link& link : material.sources)
        if (!link.property.empty() && isTexture(*link.object) &&
            std::find(names.begin(), names.end(), link.property) == names.end())
            names.push_back(link.property);
    return names;
}

std::vector<const fbxfile::Object*> texturesAt(const fbxfile::Object& object, const std::string& property)
{
    std::vector<const fbxfile::Object*> found;
    for (const fbxfile::Link& link : object.sources)
        if (link.property == property && isTexture(*link.object))
            found.push_back(link.object);
    return found;
}

osg::Texture::WrapMode toGlWrapMode(int64_t mode)
{
    // Any value other than repeat clamps, unknown ones included.
    return mode == WRAP_REPEAT ? osg::Texture::REPEAT : osg::Texture::CLAMP_TO_EDGE;
}

/// The n-th number of an array property of a layered texture, or nothing.
std::optional<double> layeredValue(const fbxfile::Object& layered, const char* name, int layer)
{
    const fbxfile::Element* element = layered.child(name);
    const fbxfile::Property* values = element ? element->property(0) : nullptr;
    if (!values || layer < 0)
        return std::nullopt;
    const std::vector<double> numbers = values->toReals();
    // An array shorter than the number of layers leaves the later layers without a value, and the
    // caller then keeps its default.
    if (static_cast<size_t>(layer) >= numbers.size())
        return std::nullopt;
    return numbers[static_cast<size_t>(layer)];
}

/// The bytes of a video's content: raw in binary files, Base64 text in text files. Exporters cut long text into
/// several strings, each padded on its own, or cut it anywhere between digits: the text is decoded in groups that
/// end where a string ends in padding or where the digits read so far make whole bytes.
std::string contentBytes(const fbxfile::Element& content)
{
    constexpr size_t DIGITS_PER_GROUP = 4;
    std::string bytes;
    std::string pending;
    size_t digits = 0;
    const auto flush = [&] {
        bytes += nqar::decodeBase64(pending);
        pending.clear();
        digits = 0;
    };
    // "TWFu" holds four digits and is decoded at once. "TW" waits until "Fu" brings the count to
    // four. "TQ==" and "TWE=" are decoded separately, because padding may only stand at the end of
    // a decoded group.
    for (const fbxfile::Property& part : content.properties) {
        if (part.kind == fbxfile::Property::Kind::Raw) {
            // The text gathered so far goes before the raw bytes, or the content would change its
            // order.
            flush();
            bytes += part.bytes;
            continue;
        }
        const std::string& text = part.toString();
        pending += text;
        // Only Base64 digits count, so line breaks and blanks inside the text do not disturb the
        // grouping.
        digits += static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
        }));
        // Looks past trailing white space, since a string may end in padding followed by a line
        // break.
        const size_t last = text.find_last_not_of(" \t\r\n");
        if ((last != std::string::npos && text[last] == '=') || digits % DIGITS_PER_GROUP == 0)
            flush();
    }
    // Decodes a tail that ended neither in padding nor on a whole group. readEmbeddedImage()
    // handles the std::invalid_argument that can come from here.
    flush();
    return bytes;
}

/// True for "/x", "//server/x", "C:/x" and "C:x": names that carry their own root, on this machine or another.
bool isAbsolutePath(const std::string& path)
{
    // Expects forward slashes: a server name with back slashes is recognized only after
    // readTextureImage() has converted it.
    return (!path.empty() && path[0] == '/') ||
           (path.size() > 1 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])));
}

/// Reads the first of a list of paths that gives an image, through the read options, without a message for each
/// path that fails; what went wrong with a file that is there is kept for one message.
class ImageSearch {
public:
    explicit ImageSearch(const osgDB::Options* options) : options_(options) {}

    osg::ref_ptr<osg::Image> read(const std::vector<std::string>& paths)
    {
        std::vector<std::string> tried;
        for (const std::string& path : paths) {
            // An empty stored name joined to the directory leaves a path without a file part, such
            // as "models/", which is skipped. Paths already tried are skipped as well, as the
            // candidates often coincide.
            if (osgDB::getSimpleFileName(path).empty() || std::find(tried.begin(), tried.end(), path) != tried.end())
                continue;
            tried.push_back(path);
            osgDB::ReaderWriter::ReadResult result = osgDB::Registry::instance()->readImage(path, options_);
            if (result.validImage())
                return result.getImage();
            // A package answers "not handled" for what it does not hold.
            if (result.status() != osgDB::ReaderWriter::ReadResult::FILE_NOT_FOUND &&
                result.status() != osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED)
                failures_ +=
                    "; " + path + ": " + (result.message().empty() ? result.statusMessage() : result.message());
        }
        return nullptr;
    }

    /// "; path: reason" for each path that was there but did not read.
    const std::string& failures() const { return failures_; }

private:
    const osgDB::Options* options_;
    std::string failures_;
};

} // namespace

// "DiffuseColor" becomes "Diffuse" and "TransparentColor" becomes "Opacity". "TransparencyFactor"
// becomes "Transparency", since it does not contain "Transparent". "NormalMap" and "Bump" stay as
// they are.
std::string textureTypeFromProperty(std::string property)
{
    const auto erase = [&](const std::string& part) {
        if (const size_t at = property.find(part); at != std::string::npos)
            property.erase(at, part.size());
    };
    erase("Color");
    erase("Factor");
    if (const size_t at = property.find("Transparent"); at != std::string::npos)
        property.replace(at, std::string("Transparent").size(), "Opacity");
    return property;
}

FbxMaterialConverter::FbxMaterialConverter(std::string directory, const osgDB::Options* options, bool lightmapTextures)
    : options_(options), directory_(std::move(directory)), lightmapTextures_(lightmapTextures)
{
}

FbxMaterialRecord FbxMaterialConverter::convertMaterial(const fbxfile::Object& material)
{
    // The cache is keyed by the object's address, so the parsed file must stay in memory while the
    // converter is in use. The returned record is a copy, but its material and textures are the
    // same OSG objects for everyone who asks.
    if (const auto cached = materialCache_.find(&material); cached != materialCache_.end())
        return cached->second;

    FbxMaterialRecord record;
    record.material = new osg::Material;
    record.material->setName(material.name);
    // Must run before the colours are read: it sets useTransparencyColour, transparencyFromColour
    // and hasEmissiveTexture, on which the code below depends.
    for (const std::string& property : texturedProperties(material))
        for (const fbxfile::Object* texture : texturesAt(material, property))
            collectTextures(texture, {}, property, material, record, 0, "");

    const std::string shading = lowerCase(fbxfile::shadingModel(material));
    const bool phong = shading == "phong";
    // Materials of other shading models keep OSG's default colours, though their textures have
    // been collected all the same.
    if (phong || shading == "lambert") {
        osg::Material& out = *record.material;
        record.diffuseFactor = material.number("DiffuseFactor", 1.0);
        record.emissiveFactor = material.number("EmissiveFactor", 1.0);
        // A colour taken from a textured "TransparentColor" takes the place of the plain factor.
        const double transparency =
            record.useTransparencyColour ? record.transparencyFromColour : material.number("TransparencyFactor", 0.0);
        const osg::Vec3d diffuse = colour(material, "DiffuseColor", {0.8, 0.8, 0.8});
        const osg::Vec3d ambient = colour(material, "AmbientColor", {0.2, 0.2, 0.2});
        const osg::Vec3d emissive = colour(material, "EmissiveColor", {0, 0, 0});
        // Alpha is the opposite of transparency: 0.25 becomes 0.75. The diffuse and emissive
        // factors are only noted in the record, whereas the specular factor is multiplied into its
        // colour.
        out.setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(osg::Vec3(diffuse), 1.0 - transparency));
        out.setAmbient(osg::Material::FRONT_AND_BACK, osg::Vec4(osg::Vec3(ambient), 1.0f));
        out.setEmission(osg::Material::FRONT_AND_BACK, osg::Vec4(osg::Vec3(emissive), 1.0f));
        if (phong) {
            record.reflectionFactor = material.number("ReflectionFactor", 1.0);
            const osg::Vec3d specular =
                colour(material, "SpecularColor", {0.2, 0.2, 0.2}) * material.number("SpecularFactor", 1.0);
            out.setSpecular(osg::Material::FRONT_AND_BACK, osg::Vec4(osg::Vec3(specular), 1.0f));
            const double exponent = material.number("ShininessExponent", 20.0);
            // Maps the exponent logarithmically to OpenGL's range of 0 to 128, as 12.8 times its
            // base-2 logarithm: 2 gives 12.8, 32 gives 64 and 1024 gives 128. Larger exponents are
            // clamped.
            const double shininess = 64.0 * std::log(exponent) / (5.0 * std::log(2.0));
            // An exponent of 0 gives minus infinity and a negative one NaN; clamp() does not
            // handle NaN, so both are turned into 0 here.
            out.setShininess(osg::Material::FRONT_AND_BACK,
                             std::isfinite(shininess) ? static_cast<float>(std::clamp(shininess, 0.0, 128.0)) : 0.0f);
        }
    }
    // The diffuse colour moves to the emission, while diffuse and ambient go black, so that this
    // colour shows without any lamp. It is read before it is overwritten, and its alpha is put
    // back because it carries the opacity.
    if (lightmapTextures_ && record.hasEmissiveTexture) {
        osg::Material& out = *record.material;
        const osg::Vec4 diffuse = out.getDiffuse(osg::Material::FRONT);
        out.setEmission(osg::Material::FRONT_AND_BACK, diffuse);
        out.setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(0, 0, 0, diffuse.a()));
        out.setAmbient(osg::Material::FRONT_AND_BACK, osg::Vec4(0, 0, 0, diffuse.a()));
    }
    materialCache_.emplace(&material, record);
    return record;
}

// Walks a texture and whatever is connected to it, depth first. The parents are the path from the
// material down to this object, passed by value so that sibling branches do not see each other. An
// object met again on its own path is a cycle and ends the branch, while one reached by two
// branches is recorded twice. Nested textures are recorded before the texture that holds them and
// so take the lower units.
void FbxMaterialConverter::collectTextures(const fbxfile::Object* object, std::vector<const fbxfile::Object*> parents,
                                           const std::string& materialProperty, const fbxfile::Object& material,
                                           FbxMaterialRecord& record, int layer, const std::string& typeExt)
{
    if (!object || parents.size() > MAX_TEXTURE_NESTING ||
        std::find(parents.begin(), parents.end(), object) != parents.end())
        return;
    if (object->kind == "LayeredTexture") {
        OSG_DEBUG << "Layered texture found (property " << materialProperty << ")" << std::endl;
        parents.push_back(object);
        // Counts the file textures in the order of their links, which makes it the index into
        // "BlendModes" and "Alphas". A picture that fails to load still uses up its number, so the
        // layers after it keep their own values.
        int i = 0;
        for (const fbxfile::Link& link : object->sources)
            if (link.property.empty() && isFileTexture(*link.object))
                collectTextures(link.object, parents, materialProperty, material, record, i++, "");
        return;
    }

    std::vector<const fbxfile::Object*> nested = parents;
    nested.push_back(object);
    // A property with several textures appears in several links. texturesAt() fetches them all at
    // the first one, so the others must be skipped.
    std::vector<std::string> seen;
    for (const fbxfile::Link& link : object->sources) {
        if (link.property.empty() || !isTexture(*link.object) ||
            std::find(seen.begin(), seen.end(), link.property) != seen.end())
            continue;
        seen.push_back(link.property);
        // Grows from the outside in: a texture on "Alpha" of the texture on "Mask" gets
        // "Mask|Alpha". The material's own property is not part of it.
        const std::string nestedExt = typeExt.empty() ? link.property : typeExt + "|" + link.property;
        OSG_DEBUG << "Found texture property in the texture; type_ext = " << nestedExt << std::endl;
        for (const fbxfile::Object* source : texturesAt(*object, link.property))
            collectTextures(source, nested, materialProperty, material, record, layer, nestedExt);
    }
    if (!isFileTexture(*object))
        return;

    osg::ref_ptr<osg::Texture2D> texture = loadFbxTexture(*object);
    if (!texture) // The reading has said which picture is missing.
        return;
    // Searched from the innermost parent outwards. A texture nested within a layer thus finds the
    // layered texture too and, as the layer number is passed down, takes that layer's blend mode
    // and alpha.
    const auto layered = std::find_if(parents.rbegin(), parents.rend(),
                                      [](const fbxfile::Object* parent) { return parent->kind == "LayeredTexture"; });
    // The same number indexes textures, uvSets and textureRecords, so the three must grow
    // together; a picture that failed to load has returned above without taking a unit.
    const int unit = static_cast<int>(record.textures.size());
    record.textures.push_back(texture);
    record.uvSets[unit] = object->text("UVSet");

    FbxTextureRecord textureRecord;
    textureRecord.type = textureTypeFromProperty(materialProperty);
    textureRecord.type_ext = typeExt;
    textureRecord.layer = layer;
    if (layered != parents.rend()) {
        if (const auto mode = layeredValue(**layered, "BlendModes", layer)) {
            // Casting a double that an int cannot hold is undefined, so NaN, infinities and huge
            // values become 0, which matches no case.
            switch (std::isfinite(*mode) && std::fabs(*mode) < INT_MAX ? static_cast<int>(*mode) : 0) {
            case LAYER_BLEND_ADDITIVE:
                textureRecord.blend_mode = "Additive";
                break;
            case LAYER_BLEND_MODULATE:
                textureRecord.blend_mode = "Modulate";
                break;
            case LAYER_BLEND_SUBTRACT:
                textureRecord.blend_mode = "Subtract";
                break;
            case LAYER_BLEND_OVERLAY:
                textureRecord.blend_mode = "Overlay";
                break;
            default:
                break;
            }
        }
        if (const auto alpha = layeredValue(**layered, "Alphas", layer))
            textureRecord.alpha = static_cast<float>(*alpha);
    } else {
        textureRecord.alpha = static_cast<float>(object->number("Texture alpha", 1.0));
        const int64_t mode = object->integer("CurrentTextureBlendMode", 0);
        // Here every other mode is "Normal", whereas an unknown mode of a layer sets nothing.
        textureRecord.blend_mode = mode == 1 ? "Additive" : mode == 2 ? "Modulate" : "Normal";
    }
    // Pictures are flat, so the third component is fixed at 1 for the scaling and at 0 for the
    // translation. The rotation keeps all three angles and is turned from degrees into radians: 90
    // becomes about 1.57.
    const osg::Vec3d scaling = {object->number("Scaling", 1.0, 0), object->number("Scaling", 1.0, 1), 1.0};
    const osg::Vec3d translation = {object->number("Translation", 0.0, 0), object->number("Translation", 0.0, 1), 0.0};
    const osg::Vec3d rotation = {object->number("Rotation", 0.0, 0), object->number("Rotation", 0.0, 1),
                                 object->number("Rotation", 0.0, 2)};
    textureRecord.scale = osg::Vec3f(scaling);
    textureRecord.translation = osg::Vec3f(translation);
    textureRecord.rotation = osg::Vec3f(rotation * (osg::PI / 180.0));
    record.textureRecords.push_back(textureRecord);
    // Must follow the push of the texture, because the rule for reflections changes the last one
    // in the list.
    applyTexturePropertyRules(materialProperty, material, record);

    OSG_DEBUG << "\t\tTexture type: " << textureRecord.type << std::endl
              << "\t\tTexture type_ext: " << textureRecord.type_ext << std::endl
              << "\t\tTexture layer: " << textureRecord.layer << std::endl
              << "\t\tTexture blend_mode: " << textureRecord.blend_mode << std::endl
              << "\t\tTexture alpha: " << textureRecord.alpha << std::endl;
}

void FbxMaterialConverter::applyTexturePropertyRules(const std::string& materialProperty,
                                                     const fbxfile::Object& material, FbxMaterialRecord& record)
{
    if (materialProperty == "TransparentColor") {
        const osg::Vec3d c = colour(material, "TransparentColor", {0, 0, 0});
        // Pure white is taken as no statement, which leaves "TransparencyFactor" in force. A
        // material without the colour counts as black, which gives a transparency of 0.
        if (c.x() < 1.0 || c.y() < 1.0 || c.z() < 1.0) {
            // Weighs the channels by their brightness to the eye. The weights add up to 1, so a
            // grey of 0.5 gives 0.5, and pure red gives 0.3 and thus an alpha of 0.7.
            record.transparencyFromColour = 0.3 * c.x() + 0.59 * c.y() + 0.11 * c.z();
            record.useTransparencyColour = true;
        }
    } else if (materialProperty == "ReflectionColor") {
        // Linear minification does without mipmaps. The texture may come from the cache, so the
        // filters change for every material that shares it.
        record.textures.back()->setFilter(osg::Texture::MIN_FILTER, osg::Texture::LINEAR);
        record.textures.back()->setFilter(osg::Texture::MAG_FILTER, osg::Texture::LINEAR);
    } else if (materialProperty == "EmissiveColor") {
        record.hasEmissiveTexture = true;
    }
}

osg::ref_ptr<osg::Texture2D> FbxMaterialConverter::loadFbxTexture(const fbxfile::Object& fileTexture)
{
    // Texture objects that name the same file share one OSG texture, with the wrap modes of the
    // first. Unnamed ones are cached by object, since the empty name would make them all one
    // picture. A failure is not cached, so it is tried and reported again at the next use.
    const std::string fileName = elementText(fileTexture, "FileName");
    if (fileName.empty()) {
        if (const auto cached = unnamedTextureCache_.find(&fileTexture); cached != unnamedTextureCache_.end())
            return cached->second;
    } else if (const auto cached = textureCache_.find(fileName); cached != textureCache_.end()) {
        return cached->second;
    }
    osg::ref_ptr<osg::Image> image = readTextureImage(fileTexture);
    if (!image)
        return nullptr;
    osg::ref_ptr texture = new osg::Texture2D(image.get());
    // Lets OSG release the pixels in main memory once they are uploaded; code that needs them must
    // read them before that.
    texture->setUnRefImageDataAfterApply(true);
    // A file that states no wrap mode gets 0, which is repeat.
    texture->setWrap(osg::Texture::WRAP_S, toGlWrapMode(fileTexture.integer("WrapModeU", 0)));
    texture->setWrap(osg::Texture::WRAP_T, toGlWrapMode(fileTexture.integer("WrapModeV", 0)));
    if (fileName.empty())
        unnamedTextureCache_[&fileTexture] = texture;
    else
        textureCache_[fileName] = texture;
    return texture;
}

osg::ref_ptr<osg::Image> FbxMaterialConverter::readTextureImage(const fbxfile::Object& fileTexture)
{
    const std::string storedName = elementText(fileTexture, "FileName");
    const std::string storedRelativeName = elementText(fileTexture, "RelativeFilename");
    // Files written on Windows name their textures with back slashes.
    const std::string fileName = osgDB::convertFileNameToUnixStyle(storedName);
    const std::string relativeName = osgDB::convertFileNameToUnixStyle(storedRelativeName);
    // An embedded picture goes before any file on disk. The name is passed along because its
    // extension chooses the decoder.
    osg::ref_ptr<osg::Image> image = readEmbeddedImage(fileTexture, fileName.empty() ? relativeName : fileName);
    if (!image) {
        // A model from another machine keeps paths that do not exist here: its pictures are looked for beside it
        // once the stored paths have failed.
        const std::string besideName = osgDB::getSimpleFileName(fileName.empty() ? relativeName : fileName);
        ImageSearch search(options_.get());
        // With the directory "models", the stored name "C:/art/wood.png" and the relative name
        // "tex/wood.png", this tries "C:/art/wood.png", "models/tex/wood.png" and
        // "models/wood.png", in that order; the repeated candidates drop out.
        image = search.read({inDirectory(fileName), fileName, inDirectory(relativeName),
                             osgDB::concatPaths(directory_, besideName),
                             osgDB::concatPaths(directory_, osgDB::getSimpleFileName(relativeName))});
        if (!image && besideName.empty()) {
            OSG_WARN << "Cannot read texture: it names no file" << std::endl;
        } else if (!image) {
            OSG_WARN << "Cannot read texture \"" << (storedName.empty() ? storedRelativeName : storedName)
                     << "\": neither at its stored paths nor as \"" << besideName << "\" in \"" << directory_ << "\""
                     << search.failures() << std::endl;
        }
    }
    // GL_INTENSITY spreads the single channel over red, green, blue and alpha, so a one-channel
    // picture acts on colour and opacity alike.
    if (image && osg::Image::computeNumComponents(image->getPixelFormat()) == 1)
        image->setInternalTextureFormat(GL_INTENSITY);
    return image;
}

std::string FbxMaterialConverter::inDirectory(const std::string& name) const
{
    // An absolute name stands for itself: joined to the folder it would name nothing.
    return isAbsolutePath(name) ? name : osgDB::concatPaths(directory_, name);
}

osg::ref_ptr<osg::Image> FbxMaterialConverter::readEmbeddedImage(const fbxfile::Object& fileTexture,
                                                                 const std::string& fileName)
{
    // Whatever goes wrong with one video leads on to the next. Null at the end makes
    // readTextureImage() look on disk.
    for (const fbxfile::Object* video : fileTexture.sourcesOf("Video")) {
        const fbxfile::Element* content = video->child("Content");
        if (!content)
            continue;
        std::string bytes;
        try {
            bytes = contentBytes(*content);
        } catch (const std::invalid_argument&) {
            // Damaged Base64 text must not end the conversion, as another video or a file may
            // still give the picture.
            continue;
        }
        if (bytes.empty())
            continue;
        // A stream has no name to tell its format, so the extension of the texture's name decides,
        // or else that of the video's.
        std::string extension = osgDB::getLowerCaseFileExtension(fileName);
        if (extension.empty())
            extension = osgDB::getLowerCaseFileExtension(elementText(*video, "RelativeFilename"));
        // An empty answer means that the picture is accepted. It is asked for before decoding, so
        // that refused bytes do not reach a decoder.
        if (const std::string refusal = NQ::pictureRefusal(extension, bytes); !refusal.empty()) {
            OSG_WARN << "Cannot read the embedded texture \"" << fileName << "\": " << refusal << std::endl;
            continue;
        }
        osgDB::ReaderWriter* readerWriter = osgDB::Registry::instance()->getReaderWriterForExtension(extension);
        if (!readerWriter)
            continue;
        std::istringstream stream(bytes);
        osgDB::ReaderWriter::ReadResult result = readerWriter->readImage(stream, options_.get());
        if (result.validImage())
            return result.getImage();
    }
    return nullptr;
}

// Judges by majority whether transparency was stored the wrong way round. With five materials
// fully clear, two fully opaque and one at an alpha of 0.25, all are inverted: five become opaque,
// two clear, and the last gets 0.75. Values in between have no vote, and a tie changes nothing.
void FbxMaterialConverter::checkInvertedTransparency()
{
    int opaque = 0;
    int clear = 0;
    for (const auto& [object, record] : materialCache_) {
        const float alpha = record.material->getDiffuse(osg::Material::FRONT).a();
        if (alpha > 0.999f)
            ++opaque;
        else if (alpha < 0.001f)
            ++clear;
    }
    if (clear <= opaque)
        return;
    // Changes the shared materials in place, so records handed out earlier see it too. A material
    // converted afterwards is neither counted nor inverted. A second call finds the opaque ones in
    // the majority and does nothing.
    for (auto& [object, record] : materialCache_) {
        osg::Vec4 diffuse = record.material->getDiffuse(osg::Material::FRONT);
        diffuse.a() = 1.0f - diffuse.a();
        record.material->setDiffuse(osg::Material::FRONT_AND_BACK, diffuse);
    }
}

} // namespace pluginfbx
