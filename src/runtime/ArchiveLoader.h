#pragma once

#include "nqar2/FileLoader.h"
#include "packages/FilesArchive.h"

namespace nqi {

/// Reads the pictures of a package's AR configuration from its archive; names the archive lacks go to the fallback.
/// Holds a reference to the archive; for the thread that loads the package.
class ArchiveLoader : public nqar::FileLoader {
public:
    /// The fallback must outlive the loader.
    ArchiveLoader(ArchivePtr archive, nqar::FileLoader& fallback);

    /// Grey, as the detectors want it. Throws nqar::Exception naming the path when the bytes are no picture.
    nqar::Image loadImage(const std::string& path) override;

private:
    ArchivePtr archive_;
    nqar::FileLoader& fallback_;
};

} // namespace nqi
