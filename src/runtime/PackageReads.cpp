#include "runtime/PackageReads.h"

#include "foundation/Logger.h"
#include "runtime/ReadArchiveFilesCallback.h"

#include <osgDB/Registry>

#include <algorithm>
#include <mutex>
#include <vector>

namespace nqi {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.PackageReads");

using Result = osgDB::ReaderWriter::ReadResult;

/// The package's reads, for those that come without options of their own: a name that the package lacks, such as a
/// path of the disk, is said, as osgReader says it. What the package has and refuses has its own record.
class ScriptReads : public ReadArchiveFilesCallback {
public:
    using ReadArchiveFilesCallback::ReadArchiveFilesCallback;

    Result readObject(const std::string& name, const osgDB::Options* options) override
    {
        return said(name, ReadArchiveFilesCallback::readObject(name, options));
    }
    Result readImage(const std::string& name, const osgDB::Options* options) override
    {
        return said(name, ReadArchiveFilesCallback::readImage(name, options));
    }
    Result readHeightField(const std::string& name, const osgDB::Options* options) override
    {
        return said(name, ReadArchiveFilesCallback::readHeightField(name, options));
    }
    Result readNode(const std::string& name, const osgDB::Options* options) override
    {
        return said(name, ReadArchiveFilesCallback::readNode(name, options));
    }
    Result readShader(const std::string& name, const osgDB::Options* options) override
    {
        return said(name, ReadArchiveFilesCallback::readShader(name, options));
    }
    Result readScript(const std::string& name, const osgDB::Options* options) override
    {
        return said(name, ReadArchiveFilesCallback::readScript(name, options));
    }

private:
    static Result said(const std::string& name, Result result)
    {
        if (result.status() == Result::FILE_NOT_HANDLED || result.status() == Result::FILE_NOT_FOUND)
            logger.warn() << "The package has no file `" << name
                          << "' to read: a package's scripts and models read its own files only";
        return result;
    }
};

/// The live ones in the order they were made, and the registry's callback from before the first.
struct Serving {
    std::mutex mutex;
    std::vector<const PackageReads*> live;
    osg::ref_ptr<osgDB::ReadFileCallback> formerReads;
};

Serving& serving()
{
    static Serving instance;
    return instance;
}

} // namespace

PackageReads::PackageReads(ArchivePtr archive)
    : reads_(new ScriptReads(std::move(archive)))
{
    Serving& all = serving();
    const std::lock_guard lock(all.mutex);
    osgDB::Registry& registry = *osgDB::Registry::instance();
    if (all.live.empty())
        all.formerReads = registry.getReadFileCallback();
    all.live.push_back(this);
    registry.setReadFileCallback(reads_.get());
}

PackageReads::~PackageReads()
{
    Serving& all = serving();
    const std::lock_guard lock(all.mutex);
    osgDB::Registry& registry = *osgDB::Registry::instance();
    all.live.erase(std::find(all.live.begin(), all.live.end(), this));
    if (all.live.empty()) {
        registry.setReadFileCallback(all.formerReads.get());
        all.formerReads = nullptr;
    } else {
        registry.setReadFileCallback(all.live.back()->reads_.get());
    }
}

} // namespace nqi
