#pragma once

#include "packages/FilesArchive.h"

#include <map>
#include <string_view>

namespace nqi {

/// The files that are compiled into the program. Filled before main(); any thread may read it afterwards.
class ResourceRegistry {
public:
    static ResourceRegistry& instance();

    /// The bytes, valid for the life of the process; throws Exception for a name that is not registered.
    std::string_view getResource(const std::string& name) const;

    bool hasResource(const std::string& name) const { return resources_.contains(name); }

    /// In byte order.
    std::list<std::string> getNames() const;

private:
    friend class ResourceRegistrar;

    ResourceRegistry() = default;

    std::map<std::string, std::string_view> resources_;
};

/// Enters a resource into the registry, in place of one of the same name. The bytes are not copied.
class ResourceRegistrar {
public:
    ResourceRegistrar(const char* name, const char* data, std::size_t size);
};

/// The embedded resources as a package.
class ResArchive : public FilesArchive {
public:
    std::list<std::string> getFilesList() const override;
    bool hasFile(const std::string& name) const override;

    /// Throws the registry's exception for a missing file.
    void loadFile(const std::string& name, std::ostream& stream) const override;
};

} // namespace nqi
