#include "runtime/ArchiveLoader.h"

#include "lua/VM.h"
#include "nqar2/base/Exception.h"

namespace nqi {

ArchiveLoader::ArchiveLoader(ArchivePtr archive, nqar::FileLoader& fallback)
    : archive_(std::move(archive)), fallback_(fallback)
{
}

nqar::Image ArchiveLoader::loadImage(const std::string& path)
{
    // A configuration may name pictures by the hundred, each of which takes a while to learn: a close ends the load
    // at the next one.
    if (nqlua::scriptsAreStopped())
        throw nqar::Exception("The viewer is closing: the package's pictures are not read further");
    if (!archive_->hasFile(path))
        return fallback_.loadImage(path);
    const std::string bytes = archive_->loadFileToString(path);
    nqar::Image image;
    try {
        image = nqar::Image::decode({bytes.begin(), bytes.end()});
    } catch (const nqar::Exception& error) {
        throw nqar::Exception("Cannot read the picture `" + path + "' of the package: " + error.what());
    }
    if (!image.isValid())
        throw nqar::Exception("Cannot read the picture `" + path + "' of the package");
    return image;
}

} // namespace nqi
