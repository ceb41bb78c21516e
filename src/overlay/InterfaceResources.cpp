#include "foundation/EmbeddedFile.h"
#include "packages/Resources.h"

#include <string>

// The pictures, the standard GUI configuration and the About box's header, registered under their paths below
// resources/ before main() runs.
namespace nqi {

std::span<const NQ::EmbeddedFile> interfaceImages();
std::span<const NQ::EmbeddedFile> interfaceFiles();

namespace {

void registerFiles(std::span<const NQ::EmbeddedFile> files, const std::string& folder)
{
    for (const NQ::EmbeddedFile& file : files)
        ResourceRegistrar((folder + std::string(file.name)).c_str(), file.bytes.data(), file.bytes.size());
}

const bool registered = [] {
    registerFiles(interfaceImages(), "images/");
    registerFiles(interfaceFiles(), "");
    return true;
}();

} // namespace

} // namespace nqi
