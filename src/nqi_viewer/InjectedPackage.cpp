/*
 * Finds a package at the end of an executable by reading backwards from the file's end. A shared
 * helper reads the last bytes: three suffice to test for the marker, while extraction reads the
 * whole trailer, checks marker and count, and only then goes back to the package.
 */
#include "nqi_viewer/InjectedPackage.h"

#include <wx/stdpaths.h>

#include <array>
#include <cstdint>
#include <fstream>

namespace {

constexpr std::array<char, 3> marker = {'I', 'N', 'J'};
constexpr std::streamoff countSize = 4;
// 4 + 3 = 7 bytes: the count comes first, the marker last.
constexpr std::streamoff trailerSize = countSize + static_cast<std::streamoff>(marker.size());

/// The file's size and its last bytes, which are read into the buffer; false when it is shorter.
template <std::size_t size>
bool readTail(std::ifstream& file, std::array<char, size>& tail, std::streamoff& fileSize)
{
    file.seekg(0, std::ios::end);
    fileSize = file.tellg();
    // Checked before the next seek, which would otherwise go to a negative offset in a short file.
    if (!file || fileSize < static_cast<std::streamoff>(size))
        return false;
    file.seekg(fileSize - static_cast<std::streamoff>(size));
    return static_cast<bool>(file.read(tail.data(), size));
}

} // namespace

bool hasInjectedPackage(const std::filesystem::path& executable)
{
    std::ifstream file(executable, std::ios::binary);
    std::array<char, marker.size()> tail{};
    std::streamoff size = 0;
    return file && readTail(file, tail, size) && tail == marker;
}

std::optional<std::string> readInjectedPackage(const std::filesystem::path& executable)
{
    std::ifstream file(executable, std::ios::binary);
    std::array<char, trailerSize> trailer{};
    std::streamoff size = 0;
    if (!file || !readTail(file, trailer, size) || !std::equal(marker.begin(), marker.end(), trailer.begin() + 4))
        return std::nullopt;

    std::uint32_t count = 0;
    // Goes from the highest byte down: 05 01 00 00 gives 0, 0, 1, then 1 * 256 + 5 = 261. The cast
    // keeps bytes above 127 from being sign-extended where char is signed.
    for (int byte = 3; byte >= 0; --byte)
        count = count << 8 | static_cast<unsigned char>(trailer[static_cast<std::size_t>(byte)]);
    // A count that the file cannot hold is a damaged trailer: nothing is allocated or read on its word.
    if (count > static_cast<std::uint64_t>(size - trailerSize))
        return std::nullopt;

    std::string package(count, '\0');
    // In a file of 107 bytes with a count of 60, the package starts at 107 - 7 - 60 = 40. A count
    // of 0 yields an empty string, not nullopt.
    file.seekg(size - trailerSize - static_cast<std::streamoff>(count));
    if (!file.read(package.data(), static_cast<std::streamsize>(count)))
        return std::nullopt;
    return package;
}

std::filesystem::path runningExecutable()
{
    return std::filesystem::path(wxStandardPaths::Get().GetExecutablePath().utf8_string());
}
