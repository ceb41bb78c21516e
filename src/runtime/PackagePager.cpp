/*
 * Overrides the library's two pagers so that a deferred model or picture is loaded only when its
 * request carries a package's read options. Both overrides ask isPackages() and then either pass
 * the request on unchanged or drop it with a warning.
 */
#include "runtime/PackagePager.h"

#include "foundation/Logger.h"
#include "runtime/ReadArchiveFilesCallback.h"

#include <osgDB/Options>

namespace nqi {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.PackagePager");

// Null options, options of another type and options without a read callback all fail one of the
// casts and give false. A class derived from ReadArchiveFilesCallback passes.
bool isPackages(const osg::Referenced* options)
{
    const auto* readOptions = dynamic_cast<const osgDB::Options*>(options);
    return readOptions && dynamic_cast<const ReadArchiveFilesCallback*>(readOptions->getReadFileCallback());
}

} // namespace

void PackagePager::requestNodeFile(const std::string& fileName, osg::NodePath& nodePath, float priority,
                                   const osg::FrameStamp* framestamp, osg::ref_ptr<osg::Referenced>& databaseRequest,
                                   const osg::Referenced* options)
{
    // A refused request returns without touching databaseRequest, so nothing is queued for the
    // node.
    if (isPackages(options)) {
        osgDB::DatabasePager::requestNodeFile(fileName, nodePath, priority, framestamp, databaseRequest, options);
        return;
    }
    logger.warn() << "The deferred file '" << fileName
                  << "' is not read: a node reads it from the package only with the options of the package's reads";
}

void PackageImagePager::requestImageFile(const std::string& fileName, osg::Object* attachmentPoint,
                                         int attachmentIndex, double timeToMergeBy, const osg::FrameStamp* framestamp,
                                         osg::ref_ptr<osg::Referenced>& imageRequest, const osg::Referenced* options)
{
    if (isPackages(options)) {
        osgDB::ImagePager::requestImageFile(fileName, attachmentPoint, attachmentIndex, timeToMergeBy, framestamp,
                                            imageRequest, options);
        return;
    }
    logger.warn() << "The picture '" << fileName
                  << "' of an image sequence is not read: it is read from the package only with the options of the "
                     "package's reads";
}

void PackagePager::becomePrototype()
{
    // This is a reference to the library's own pointer, so assigning to it replaces the prototype.
    // A second call finds a PackagePager there and keeps it.
    osg::ref_ptr<osgDB::DatabasePager>& prototype = osgDB::DatabasePager::prototype();
    if (!dynamic_cast<PackagePager*>(prototype.get()))
        prototype = new PackagePager;
}

} // namespace nqi
