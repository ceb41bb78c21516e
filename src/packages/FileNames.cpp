/*
 * Brings names and extensions to one spelling by text alone, without asking the disk.
 */
#include "packages/FileNames.h"

#include <filesystem>

namespace nqi {

std::string toLowerCase(std::string text)
{
    for (char& character : text)
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    return text;
}

std::string getLowerCaseFileExtension(const std::string& path)
{
    // Whichever comes last decides: "x.tar.GZ" gives "gz", while "a.b/c" stops at the slash and
    // gives nothing.
    const auto last = path.find_last_of("./\\");
    return last != std::string::npos && path[last] == '.' ? toLowerCase(path.substr(last + 1)) : "";
}

std::string normalEntryName(const std::string& name)
{
    const auto path = std::filesystem::path(name).lexically_normal();
    // Normalising leaves ".." only at the front, as "a/../../b" becomes "../b", so testing the
    // first component is enough.
    if (path.empty() || path.is_absolute() || *path.begin() == ".." || name.find('\0') != std::string::npos)
        return {};
    return path.string();
}

} // namespace nqi
