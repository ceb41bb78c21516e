/*
 * Turns a parsed tree of FBX records into a graph of objects that can be queried by id, by kind
 * and by link. The constructor reads templates first, then objects, then connections, since each
 * pass looks things up in what the one before it filled. Property lookups try an object's own
 * table and then the template table chosen for it. Links are stored at both ends, so the graph can
 * be walked from destination to source or back.
 */
#include "plugins/fbx/format/Document.h"

#include <algorithm>
#include <cctype>

namespace fbxfile {

PropertyTable readPropertyTable(const Element& properties70)
{
    // A repeated name replaces the earlier entry here, whereas templates are merged with the first
    // entry winning.
    PropertyTable table;
    for (const Element& entry : properties70.children) {
        if (entry.name != "P" || entry.properties.empty())
            continue;
        PropertyValue value;
        if (const Property* type = entry.property(1))
            value.type = type->toString();
        if (const Property* flags = entry.property(3))
            value.flags = flags->toString();
        // Values start at index 4, after the name, type, one skipped item and the flags. Each
        // number goes into both lists, so the two share indices: three numbers after the flags
        // fill indices 0 to 2 of each. Of the other items, the first non-empty text is kept.
        for (size_t i = 4; i < entry.properties.size(); ++i) {
            const Property& item = entry.properties[i];
            if (item.isNumber()) {
                value.numbers.push_back(item.toReal());
                value.integers.push_back(item.toInteger());
            } else if (value.text.empty()) {
                value.text = item.toString();
            }
        }
        table.insert_or_assign(entry.properties[0].toString(), std::move(value));
    }
    return table;
}

namespace {

std::string lowerCase(std::string text)
{
    // The character is taken as unsigned because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

/// The class whose property template holds an object's defaults, as the file's Definitions name it; empty where the
/// object does not tell.
std::string templateClass(const Object& object)
{
    // Case is ignored, so "Phong" and "phong" both lead to "FbxSurfacePhong"; another shading
    // model gives an empty class.
    if (object.kind == "Material") {
        const std::string shading = lowerCase(shadingModel(object));
        return shading == "phong" ? "FbxSurfacePhong" : shading == "lambert" ? "FbxSurfaceLambert" : std::string();
    }
    // Has to come before the general rule below, which would turn "LimbNode" into "FbxLimbNode".
    if (object.kind == "NodeAttribute" &&
        (object.subclass == "LimbNode" || object.subclass == "Limb" || object.subclass == "Root"))
        return "FbxSkeleton";
    if ((object.kind == "NodeAttribute" || object.kind == "Geometry" || object.kind == "Deformer") &&
        !object.subclass.empty())
        return "Fbx" + object.subclass;
    return {};
}

} // namespace

// A non-empty value in a child record wins over the property table. While objects are being read,
// defaults are not yet assigned, so the table lookup then sees the object's own properties only.
std::string shadingModel(const Object& material)
{
    if (const Element* element = material.child("ShadingModel"))
        if (const Property* value = element->property(0))
            if (!value->toString().empty())
                return value->toString();
    return material.text("ShadingModel");
}

// Handles two stored forms with opposite orders: "Cube\0\1Model" keeps what precedes the
// separator, "Model::Cube" what follows it. Only the first "::" splits, so "Model::a::b" gives
// "a::b".
std::string objectName(const std::string& stored)
{
    // The length is given explicitly because the literal begins with a zero byte, which would
    // otherwise end it at once.
    const size_t separator = stored.find(std::string_view("\0\1", 2));
    if (separator != std::string::npos)
        return stored.substr(0, separator);
    const size_t colons = stored.find("::");
    if (colons != std::string::npos)
        return stored.substr(colons + 2);
    return stored;
}

const PropertyValue* Object::find(std::string_view property) const
{
    if (const auto own = properties.find(property); own != properties.end())
        return &own->second;
    if (defaults)
        if (const auto inherited = defaults->find(property); inherited != defaults->end())
            return &inherited->second;
    return nullptr;
}

// The fallback also applies when the value found has too few numbers. An own entry hides the
// template's entry completely, so missing components are not filled in from the defaults.
double Object::number(std::string_view property, double fallback, size_t index) const
{
    const PropertyValue* value = find(property);
    return value && index < value->numbers.size() ? value->numbers[index] : fallback;
}

int64_t Object::integer(std::string_view property, int64_t fallback) const
{
    const PropertyValue* value = find(property);
    return value && !value->integers.empty() ? value->integers[0] : fallback;
}

std::string Object::text(std::string_view property) const
{
    const PropertyValue* value = find(property);
    return value ? value->text : std::string();
}

// Matches links of both sorts, object to object and object to property, in connection order; a
// source linked twice appears twice.
std::vector<Object*> Object::sourcesOf(std::string_view sourceKind, std::string_view sourceSubclass) const
{
    std::vector<Object*> found;
    for (const Link& link : sources)
        if (link.object->kind == sourceKind && (sourceSubclass.empty() || link.object->subclass == sourceSubclass))
            found.push_back(link.object);
    return found;
}

// An empty property name selects plain object links, and an empty kind accepts any source. The
// first match wins.
Object* Object::sourceAt(std::string_view property, std::string_view sourceKind) const
{
    for (const Link& link : sources)
        if (link.property == property && (sourceKind.empty() || link.object->kind == sourceKind))
            return link.object;
    return nullptr;
}

// Links that target a named property are passed over, so only plain object links count.
Object* Object::destinationOf(std::string_view destinationKind) const
{
    for (const Link& link : destinations)
        if (link.property.empty() && link.object->kind == destinationKind)
            return link.object;
    return nullptr;
}

Document::Document(File file) : file_(std::move(file))
{
    readDefinitions();
    readObjects();
    readConnections();
    if (const Element* settings = file_.top.child("GlobalSettings"))
        if (const Element* table = settings->child("Properties70"))
            globalSettings_.properties = readPropertyTable(*table);
    globalSettings_.kind = "GlobalSettings";
}

const std::vector<Object*>& Document::objectsOf(const std::string& kind) const
{
    // Shared empty list, so that a reference can be returned for an unknown kind too.
    static const std::vector<Object*> none;
    const auto found = byKind_.find(kind);
    return found == byKind_.end() ? none : found->second;
}

Object* Document::object(int64_t id)
{
    const auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : found->second;
}

void Document::readDefinitions()
{
    const Element* definitions = file_.top.child("Definitions");
    if (!definitions)
        return;
    for (const Element& type : definitions->children) {
        if (type.name != "ObjectType" || type.properties.empty())
            continue;
        Templates& templates = templates_[type.properties[0].toString()];
        for (const Element& templ : type.children) {
            const Element* properties = templ.child("Properties70");
            if (templ.name != "PropertyTemplate" || !properties)
                continue;
            const PropertyTable table = readPropertyTable(*properties);
            // try_emplace keeps the first template of a class, and below the first value of each
            // property name across all templates of the type.
            if (const Property* className = templ.property(0))
                templates.byClass.try_emplace(className->toString(), table);
            for (const auto& [name, value] : table)
                templates.merged.try_emplace(name, value);
        }
    }
}

void Document::readObjects()
{
    auto root = std::make_unique<Object>();
    root->kind = "Model";
    root_ = root.get();
    // Id 0 stands for the scene root, so connections to 0 resolve like others. The root is not
    // entered in byKind_, so objectsOf("Model") leaves it out.
    byId_[0] = root_;
    objects_.push_back(std::move(root));
    Element* objects = file_.top.child("Objects");
    if (!objects)
        return;
    for (Element& element : objects->children) {
        // Id 0 is reserved for the root, and of several records with the same id the first is
        // kept.
        const Property* id = element.property(0);
        if (!id || !id->isNumber() || id->toInteger() == 0 || byId_.count(id->toInteger()))
            continue;
        auto object = std::make_unique<Object>();
        object->id = id->toInteger();
        object->kind = element.name;
        object->element = &element;
        if (const Property* name = element.property(1))
            object->name = objectName(name->toString());
        if (const Property* subclass = element.property(2))
            object->subclass = subclass->toString();
        if (const Element* properties = element.child("Properties70"))
            object->properties = readPropertyTable(*properties);
        // Needs the kind, subclass and own properties set above, because templateClass reads them.
        // The pointer leads into templates_, whose entries must therefore outlive the objects.
        // Without a matching class, the merged table of the type serves.
        if (const auto found = templates_.find(element.name); found != templates_.end()) {
            const auto own = found->second.byClass.find(templateClass(*object));
            object->defaults = own != found->second.byClass.end() ? &own->second : &found->second.merged;
        }
        byId_[object->id] = object.get();
        byKind_[object->kind].push_back(object.get());
        objects_.push_back(std::move(object));
    }
}

void Document::readConnections()
{
    const Element* connections = file_.top.child("Connections");
    if (!connections)
        return;
    for (const Element& connection : connections->children) {
        if (connection.name != "C" || connection.properties.size() < 3)
            continue;
        const std::string& type = connection.properties[0].toString();
        Object* source = object(connection.properties[1].toInteger());
        Object* destination = object(connection.properties[2].toInteger());
        // Links to unknown ids and from an object to itself are dropped; longer cycles are kept.
        if (!source || !destination || source == destination)
            continue;
        std::string property;
        if (type == "OP" && connection.properties.size() > 3)
            property = connection.properties[3].toString();
        else if (type != "OO")
            continue;
        // The name is copied here and moved on the next line, so these two steps cannot be swapped
        // as written.
        destination->sources.push_back({source, property});
        source->destinations.push_back({destination, std::move(property)});
    }
}

} // namespace fbxfile
