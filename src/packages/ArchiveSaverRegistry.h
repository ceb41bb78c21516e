#pragma once

#include <map>
#include <string>

namespace nqi {

class FilesArchive;

/// The functions that save an archive, by lower-case file extension. The viewer itself registers none.
class ArchiveSaverRegistry {
public:
    using Saver = void (*)(const FilesArchive& archive, const std::string& fileName);

    static ArchiveSaverRegistry& instance();

    void registerSaver(const std::string& extension, Saver saver) { savers_[extension] = saver; }

    /// Throws Exception when there is no saver for the file's extension.
    void save(const FilesArchive& archive, const std::string& fileName) const;

private:
    std::map<std::string, Saver> savers_;
};

} // namespace nqi
