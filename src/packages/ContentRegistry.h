#pragma once

#include "packages/ContentContext.h"
#include "packages/ContentVerifier.h"
#include "packages/FilesArchive.h"

#include <map>
#include <memory>

namespace nqi {

/// Turns a verified package of one version into content.
class ContentReader {
public:
    virtual ~ContentReader() = default;

    /// A reader that throws must leave the scene as it was.
    virtual void read(const ArchivePtr& archive, const ContentContext& context) = 0;
};

/// The content readers and verifiers, by package version. Filled before the first load, and used by the thread that
/// loads packages.
class ContentRegistry {
public:
    /// Has the verifiers of the versions "1.0" and "2.0". Readers need the scene, so the runtime registers them.
    ContentRegistry();

    static ContentRegistry& instance();

    /// Replaces an earlier reader of the version.
    void registerReader(const std::string& version, std::shared_ptr<ContentReader> reader);

    /// Verifies the package, then hands it to the reader of its version. Every failure is an exception.
    void readContent(const ArchivePtr& archive, const ContentContext& context) const;

private:
    std::map<std::string, std::shared_ptr<ContentReader>> readers_;
    std::map<std::string, NQIContentVerifier> verifiers_;
};

} // namespace nqi
