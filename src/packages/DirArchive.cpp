#include "packages/DirArchive.h"

#include "foundation/Exception.h"
#include "packages/FileNames.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace nqi {

DirArchive::DirArchive(const fs::path& directory)
{
    std::error_code error;
    root_ = fs::canonical(directory, error);
    if (!fs::is_directory(root_, error))
        throw ArchiveException("DIR", "'" + directory.string() + "' is not a directory");
}

std::list<std::string> DirArchive::getFilesList() const
{
    std::list<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied))
        if (std::string name = entry.path().lexically_relative(root_); hasFile(name))
            names.push_back(std::move(name));
    names.sort();
    return names;
}

bool DirArchive::hasFile(const std::string& name) const
{
    return locate(name).has_value();
}

void DirArchive::loadFile(const std::string& name, std::ostream& stream) const
{
    const auto path = locate(name);
    if (!path)
        throw ArchiveException("DIR", "the package has no file '" + name + "'");
    copyDiskFile(*path, stream);
}

std::optional<fs::path> DirArchive::locate(const std::string& name) const
{
    std::error_code error;
    const fs::path path = fs::canonical(root_ / normalEntryName(name), error);
    const bool inside = std::ranges::mismatch(root_, path).in1 == root_.end();
    return inside && fs::is_regular_file(path, error) ? std::optional(path) : std::nullopt;
}

} // namespace nqi
