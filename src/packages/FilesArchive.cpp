#include "packages/FilesArchive.h"

#include "foundation/Exception.h"

#include <array>
#include <memory>
#include <fstream>
#include <sstream>

namespace nqi {

std::string FilesArchive::loadFileToString(const std::string& name) const
{
    std::ostringstream bytes;
    bytes.exceptions(std::ios::badbit); // Or running out of memory would cut the file short in silence.
    loadFile(name, bytes);
    return std::move(bytes).str();
}

void FilesArchive::unref() const
{
    if (--count_ < 1)
        delete this;
}

void FilesArchive::copyDiskFile(const std::filesystem::path& path, std::ostream& stream)
{
    // A pipe or a device might never end.
    std::error_code error;
    std::filebuf file;
    if (!is_regular_file(path, error) || !file.open(path, std::ios::in | std::ios::binary))
        throw ArchiveException("Cannot read file '" + path.string() + "'");
    copyRest(file, stream);
}

void FilesArchive::copyRest(std::streambuf& source, std::ostream& stream)
{
    // Each block passes the stream's checks once: blocks of a few kilobytes made reading a megabyte take milliseconds.
    constexpr std::size_t blockSize = std::size_t{1} << 16;
    const auto block = std::make_unique<char[]>(blockSize);
    while (const std::streamsize count = source.sgetn(block.get(), blockSize))
        stream.write(block.get(), count);
}

} // namespace nqi
