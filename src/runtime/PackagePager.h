#pragma once

#include <osgDB/DatabasePager>
#include <osgDB/ImagePager>

namespace nqi {

/// The database pager of a running package. It reads the files that a node leaves for later only with the options of
/// a package's reads (those whose read-file callback is a ReadArchiveFilesCallback, as the nodes of every model that
/// is read from a package have, and as osgReader's options are), so from the package alone. A request with other
/// options, or none, would be read with the library's defaults, from the disk and the network: it is refused with a
/// record. Requests come on the cull thread, as of any pager.
class PackagePager : public osgDB::DatabasePager {
public:
    PackagePager() = default;
    PackagePager(const PackagePager& other) : osgDB::DatabasePager(other) {}

    const char* className() const override { return "PackagePager"; }
    osgDB::DatabasePager* clone() const override { return new PackagePager(*this); }

    void requestNodeFile(const std::string& fileName, osg::NodePath& nodePath, float priority,
                         const osg::FrameStamp* framestamp, osg::ref_ptr<osg::Referenced>& databaseRequest,
                         const osg::Referenced* options) override;

    /// Makes every pager that the library creates from now on one of these, the pagers of new views among them.
    static void becomePrototype();
};

/// The image pager of a running package, which reads the pictures that an image sequence names: as PackagePager, only
/// with the options of a package's reads, and a request with others or none is refused with a record. Requests come
/// on the update thread.
class PackageImagePager : public osgDB::ImagePager {
public:
    void requestImageFile(const std::string& fileName, osg::Object* attachmentPoint, int attachmentIndex,
                          double timeToMergeBy, const osg::FrameStamp* framestamp,
                          osg::ref_ptr<osg::Referenced>& imageRequest, const osg::Referenced* options) override;
};

} // namespace nqi
