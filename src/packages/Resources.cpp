/*
 * Keeps embedded files in one process-wide map from names to bytes and offers them as an archive.
 * Registrars fill the map as they are constructed; ResArchive has no state of its own.
 */
#include "packages/Resources.h"

#include "foundation/Exception.h"
#include "packages/FileNames.h"

#include <ostream>

namespace nqi {

ResourceRegistry& ResourceRegistry::instance()
{
    // Built on first use, so registrars that run while other source files are being initialized
    // find it ready, whatever their order.
    static ResourceRegistry registry;
    return registry;
}

std::string_view ResourceRegistry::getResource(const std::string& name) const
{
    const auto resource = resources_.find(name);
    if (resource == resources_.end())
        throw Exception("Resource '" + name + "' is not exist.");
    return resource->second;
}

std::list<std::string> ResourceRegistry::getNames() const
{
    return namesOf(resources_);
}

ResourceRegistrar::ResourceRegistrar(const char* name, const char* data, std::size_t size)
{
    ResourceRegistry::instance().resources_[name] = {data, size};
}

std::list<std::string> ResArchive::getFilesList() const
{
    return ResourceRegistry::instance().getNames();
}

bool ResArchive::hasFile(const std::string& name) const
{
    // Names are compared as they stand, unlike in TGZArchive, which normalizes them first.
    return ResourceRegistry::instance().hasResource(name);
}

void ResArchive::loadFile(const std::string& name, std::ostream& stream) const
{
    const std::string_view bytes = ResourceRegistry::instance().getResource(name);
    stream.write(bytes.data(), std::ssize(bytes));
}

} // namespace nqi
