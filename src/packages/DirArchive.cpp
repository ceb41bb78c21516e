/*
 * Serves a directory as a package. Listing, testing and loading all go through locate(), which
 * resolves a name to a real path and accepts it only as a regular file below the root. They
 * therefore agree on which files exist.
 */
#include "packages/DirArchive.h"

#include "foundation/Exception.h"
#include "packages/FileNames.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace nqi {

DirArchive::DirArchive(const fs::path& directory)
{
    std::error_code error;
    // A path that does not exist leaves root_ empty, which the directory test below rejects as
    // well.
    root_ = fs::canonical(directory, error);
    if (!fs::is_directory(root_, error))
        throw ArchiveException("DIR", "'" + directory.string() + "' is not a directory");
}

std::list<std::string> DirArchive::getFilesList() const
{
    std::list<std::string> names;
    // hasFile() drops directories, and also links whose target is missing or outside the root.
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

std::string DirArchive::loadFileToString(const std::string& name) const
{
    const auto path = locate(name);
    if (!path)
        throw ArchiveException("DIR", "the package has no file '" + name + "'");
    std::filebuf file;
    if (!file.open(*path, std::ios::in | std::ios::binary))
        throw ArchiveException("Cannot read file '" + path->string() + "'");
    // The size is -1 when the file cannot seek. It then counts as 0, and copyRest() below does all
    // the reading.
    const std::streamoff size = file.pubseekoff(0, std::ios::end, std::ios::in);
    file.pubseekoff(0, std::ios::beg, std::ios::in);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(size, 0)), '\0');
    // The file may have shrunk since it was measured, so the text is cut to the bytes actually
    // read.
    bytes.resize(static_cast<std::size_t>(file.sgetn(bytes.data(), std::ssize(bytes))));
    // A file that grew since its size was taken is read to its end.
    std::ostringstream rest;
    copyRest(file, rest);
    bytes += std::move(rest).str();
    return bytes;
}

std::optional<fs::path> DirArchive::locate(const std::string& name) const
{
    std::error_code error;
    // A refused name such as "../x" normalises to an empty one and resolves to the root itself,
    // which fails below as it is no regular file. A missing file gives an empty path.
    const fs::path path = fs::canonical(root_ / normalEntryName(name), error);
    // Whole path components are compared, after links are resolved: with the root /data/pack, the
    // path /data/pack2/a differs at "pack2", though a comparison of text prefixes would let it
    // through.
    const bool inside = std::ranges::mismatch(root_, path).in1 == root_.end();
    return inside && fs::is_regular_file(path, error) ? std::optional(path) : std::nullopt;
}

} // namespace nqi
