#pragma once

#include "packages/FilesArchive.h"

#include <osgDB/Callbacks>

namespace nqi {

/// While it lives, the scene-graph library's reads that come without options of their own, such as a script's
/// osgDB.readNodeFile, read only the package's files, through ReadArchiveFilesCallback and the reading process: the
/// registry's own read-file callback is the package's. So nothing that a script reaches reads the disk by the
/// library's defaults, and no library parser runs on its bytes in the viewer. Held by the node of a running package; where two are alive, the one made last serves. Any thread may
/// make or end one.
class PackageReads {
public:
    explicit PackageReads(ArchivePtr archive);
    ~PackageReads();

    PackageReads(const PackageReads&) = delete;
    PackageReads& operator=(const PackageReads&) = delete;

private:
    osg::ref_ptr<osgDB::ReadFileCallback> reads_;
};

} // namespace nqi
