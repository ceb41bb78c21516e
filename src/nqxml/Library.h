#pragma once

#include <libxml/parser.h>

#include <mutex>
#include <string>

/// What the units of this folder share in calling libxml2.
namespace nqxml::library {

/// libxml2 sets itself up on first use, but not safely when two threads are the first.
inline void initialise()
{
    static std::once_flag once;
    std::call_once(once, xmlInitParser);
}

inline const xmlChar* toXml(const std::string& text)
{
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

inline std::string fromXml(const xmlChar* text)
{
    return text ? reinterpret_cast<const char*>(text) : "";
}

/// The first of the nodes that an entity reference stands for; null for an external entity, which is never loaded.
inline const xmlNode* replacementOf(const xmlNode& reference)
{
    const xmlEntity* entity = xmlGetDocEntity(reference.doc, reference.name);
    return entity ? entity->children : nullptr;
}

} // namespace nqxml::library
