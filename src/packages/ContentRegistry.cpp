/*
 * Loads a package by its version, which selects both a verifier and a reader. The reader runs only
 * after the verifier has returned without throwing.
 */
#include "packages/ContentRegistry.h"

#include "foundation/Exception.h"
#include "packages/PackageInfo.h"

namespace nqi {

ContentRegistry::ContentRegistry()
{
    // Each string becomes both the key and the verifier's own version, which verify() compares
    // with the package again.
    for (const char* version : {"1.0", "2.0"})
        verifiers_.try_emplace(version, version);
}

ContentRegistry& ContentRegistry::instance()
{
    static ContentRegistry registry;
    return registry;
}

void ContentRegistry::registerReader(const std::string& version, std::shared_ptr<ContentReader> reader)
{
    readers_[version] = std::move(reader);
}

void ContentRegistry::readContent(const ArchivePtr& archive, const ContentContext& context) const
{
    const std::string version = PackageInfo::read(*archive).version;
    const auto reader = readers_.find(version);
    const auto verifier = verifiers_.find(version);
    // A version with a verifier but no reader is refused here, before its certificate is looked
    // at.
    if (reader == readers_.end() || verifier == verifiers_.end())
        throw ContentException("Packages of version '" + version + "' are not supported");

    verifier->second.verify(*archive);
    reader->second->read(archive, context);
}

} // namespace nqi
