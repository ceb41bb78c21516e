#pragma once

#include "plugins/fbx/format/Format.h"

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace fbxfile {

/// FBX time runs in ticks.
inline constexpr int64_t TICKS_PER_SECOND = 46186158000;

inline double ticksToSeconds(int64_t ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(TICKS_PER_SECOND);
}

/// One entry of an object's property table: "Lcl Translation", "DiffuseColor" and the like.
struct PropertyValue {
    std::string type;              ///< "Lcl Translation", "double", "ColorRGB", "enum", "KString", ...
    std::string flags;             ///< "A" and its relatives: animatable.
    std::vector<double> numbers;   ///< The numbers that follow, in order.
    std::vector<int64_t> integers; ///< The same numbers exactly, for times and identifiers.
    std::string text;              ///< The first string that follows, for strings and names.
};

/// The property table of an object or of a class's defaults.
using PropertyTable = std::map<std::string, PropertyValue, std::less<>>;

PropertyTable readPropertyTable(const Element& properties70);

struct Object;

/// One connection of an object; `property` names the property of the destination that a source drives or
/// fills, and is empty for a connection of whole objects.
struct Link {
    Object* object = nullptr;
    std::string property;
};

/// An object of the file's Objects: a model, geometry, material, texture, deformer, curve and so on. Its
/// connections are kept in the order of the file.
struct Object {
    int64_t id = 0;
    std::string kind;     ///< The element's name: "Model", "Geometry", "Material", "Texture", "Deformer", ...
    std::string name;     ///< The name without its class.
    std::string subclass; ///< "Mesh", "LimbNode", "Skin", "Cluster", "BlendShape", "Shape", ...
    Element* element = nullptr; ///< In the document's file; its readers may take its arrays.
    PropertyTable properties;
    const PropertyTable* defaults = nullptr; ///< From the file's Definitions, may be null.
    std::vector<Link> sources;               ///< What is connected to this object.
    std::vector<Link> destinations;          ///< What this object is connected to.

    /// The object's own value or the default of its class, or null.
    const PropertyValue* find(std::string_view property) const;
    bool has(std::string_view property) const { return find(property) != nullptr; }
    double number(std::string_view property, double fallback = 0.0, size_t index = 0) const;
    int64_t integer(std::string_view property, int64_t fallback = 0) const;
    std::string text(std::string_view property) const;

    /// A child element of the object, such as "Vertices" or "KeyTime".
    const Element* child(std::string_view name) const { return element ? element->child(name) : nullptr; }

    /// Sources of the kind (and subclass, when not empty), in connection order.
    std::vector<Object*> sourcesOf(std::string_view kind, std::string_view subclass = {}) const;
    /// The first source of the kind that is connected to the named property.
    Object* sourceAt(std::string_view property, std::string_view kind = {}) const;
    /// The first destination of the kind that is a whole object, or null.
    Object* destinationOf(std::string_view kind) const;
};

/// An FBX scene as the file keeps it: objects, ordered connections and defaults per class. It owns the file's
/// elements and the objects made of them; nothing here knows what a scene graph is.
class Document {
public:
    explicit Document(File file);
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const File& file() const { return file_; }

    /// The scene's root model, which the file names by id 0; made when the file lacks it.
    Object& root() { return *root_; }
    Object* object(int64_t id);
    /// Every object, in the order of the file.
    const std::vector<std::unique_ptr<Object>>& objects() const { return objects_; }

    /// The objects of a kind, in the order of the file.
    const std::vector<Object*>& objectsOf(const std::string& kind) const;

    /// The GlobalSettings: axes, units, ambient colour, time span.
    const Object& globalSettings() const { return globalSettings_; }

private:
    void readDefinitions();
    void readObjects();
    void readConnections();

    File file_;
    std::vector<std::unique_ptr<Object>> objects_;
    std::unordered_map<int64_t, Object*> byId_;
    std::map<std::string, std::vector<Object*>, std::less<>> byKind_;
    /// Per object type: its templates by class ("FbxSurfacePhong", "FbxLight", ...), and all of them merged, the
    /// first template of a property winning, for objects whose class cannot be told.
    struct Templates {
        std::map<std::string, PropertyTable, std::less<>> byClass;
        PropertyTable merged;
    };
    std::map<std::string, Templates, std::less<>> templates_;
    Object* root_ = nullptr;
    Object globalSettings_;
};

/// A material's shading model ("phong", "lambert", ...) as its own ShadingModel element names it, else as its
/// property table or its defaults do.
std::string shadingModel(const Object& material);

/// Splits "Name\0\1Class" or "Class::Name" into the name alone.
std::string objectName(const std::string& stored);

} // namespace fbxfile
