/*
 * Chooses a save function by the target file name's extension and hands it the archive and the
 * unchanged name.
 */
#include "packages/ArchiveSaverRegistry.h"

#include "foundation/Exception.h"
#include "packages/FileNames.h"

namespace nqi {

ArchiveSaverRegistry& ArchiveSaverRegistry::instance()
{
    static ArchiveSaverRegistry registry;
    return registry;
}

void ArchiveSaverRegistry::save(const FilesArchive& archive, const std::string& fileName) const
{
    // Savers must be registered in lower case without the dot: "out/Show.NQA" is looked up as
    // "nqa".
    const std::string extension = getLowerCaseFileExtension(fileName);
    const auto saver = savers_.find(extension);
    if (saver == savers_.end())
        throw Exception("No saver for extension '" + extension + "'");
    saver->second(archive, fileName);
}

} // namespace nqi
