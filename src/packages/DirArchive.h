#pragma once

#include "packages/FilesArchive.h"

#include <optional>

namespace nqi {

/// An unpacked package: the regular files below a directory. No name reaches a file outside it, whether absolute,
/// through ".." or through a symbolic link.
class DirArchive : public FilesArchive {
public:
    /// Throws ArchiveException unless the path names a directory.
    explicit DirArchive(const std::filesystem::path& directory);

    /// In byte order. Links to directories are not followed here.
    std::list<std::string> getFilesList() const override;
    bool hasFile(const std::string& name) const override;

    /// Throws ArchiveException for a missing file.
    void loadFile(const std::string& name, std::ostream& stream) const override;
    /// Reads the file into a text of its size at once.
    std::string loadFileToString(const std::string& name) const override;

private:
    std::optional<std::filesystem::path> locate(const std::string& name) const;

    std::filesystem::path root_; ///< Absolute and free of links.
};

} // namespace nqi
