#pragma once

#include "packages/FilesArchive.h"

#include <string>

namespace nqi::LuaInterfaces {

/// A reader of one archive's files, "nqi.Archive".
class Archive {
public:
    explicit Archive(ArchivePtr archive) : archive_(std::move(archive)) {}

    /// The whole file, or the empty string where the archive has none of that name.
    std::string loadFileToString(const std::string& filename) const
    {
        return archive_->hasFile(filename) ? archive_->loadFileToString(filename) : std::string();
    }

private:
    ArchivePtr archive_;
};

} // namespace nqi::LuaInterfaces
