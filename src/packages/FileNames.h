#pragma once

#include <list>
#include <string>

namespace nqi {

/// Lower-cases the ASCII letters, the same in every locale.
std::string toLowerCase(std::string text);

/// The text after the last '.'; empty when there is none, or a '/' or '\' follows it.
std::string getLowerCaseFileExtension(const std::string& path);

/// The one spelling of a name inside a package: "./a//b/../c" is "a/c". Empty for a name that leads out of the package.
std::string normalEntryName(const std::string& name);

/// The keys of a map of files.
template <class Map>
static std::list<std::string> namesOf(const Map& entries)
{
    std::list<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.first);
    return names;
}

} // namespace nqi
