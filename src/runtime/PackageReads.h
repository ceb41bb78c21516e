#pragma once

#include "packages/FilesArchive.h"

#include <osg/ref_ptr>

namespace nqi {

class ReadArchiveFilesCallback;

/// While it lives, the scene-graph library's reads that come without options of their own, such as a script's
/// osgDB.readNodeFile, read only the package's files, through ReadArchiveFilesCallback and the reading process. So
/// nothing that a script reaches reads the disk by the library's defaults, and no library parser runs on its bytes in
/// the viewer. Held by the node of a running package; where two are alive, the one made last serves.
///
/// The registry's read-file callback is one of this file's, set once before main() and never changed: it serves each
/// read through the package that serves as the read starts, and holds that package's reads until it ends, and where
/// no package lives it reads as the library does. So a package's start or end never changes a setting under a read
/// that runs on another thread. Any thread may make or end one.
class PackageReads {
public:
    explicit PackageReads(ArchivePtr archive);
    ~PackageReads();

    PackageReads(const PackageReads&) = delete;
    PackageReads& operator=(const PackageReads&) = delete;

private:
    osg::ref_ptr<ReadArchiveFilesCallback> reads_;
};

} // namespace nqi
