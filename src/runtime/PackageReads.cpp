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

/// The reads of the live packages in the order they were made, and the registry's callback from before.
struct Serving {
    std::mutex mutex;
    std::vector<osg::ref_ptr<ReadArchiveFilesCallback>> live;
    osg::ref_ptr<osgDB::ReadFileCallback> former;

    /// The reads of the package that serves now, or null; the caller's hold keeps them through its read.
    osg::ref_ptr<ReadArchiveFilesCallback> package()
    {
        const std::lock_guard lock(mutex);
        return live.empty() ? nullptr : live.back();
    }
};

/// Left to the end of the program: the registry's callback reads it for as long as the registry lives.
Serving& serving()
{
    static Serving& instance = *new Serving;
    return instance;
}

/// The registry's read-file callback: each read goes through the package that serves as it starts, else through
/// the callback from before, else the library's own way.
class Switch : public osgDB::ReadFileCallback, public nqlua::FontSource {
public:
    Result openArchive(const std::string& name, osgDB::ReaderWriter::ArchiveStatus status, unsigned int blockSize,
                       const osgDB::Options* options) override
    {
        const osg::ref_ptr to = server();
        return to ? to->openArchive(name, status, blockSize, options)
                  : ReadFileCallback::openArchive(name, status, blockSize, options);
    }
    Result readObject(const std::string& name, const osgDB::Options* options) override
    {
        const osg::ref_ptr to = server();
        return to ? to->readObject(name, options) : ReadFileCallback::readObject(name, options);
    }
    Result readImage(const std::string& name, const osgDB::Options* options) override
    {
        const osg::ref_ptr to = server();
        return to ? to->readImage(name, options) : ReadFileCallback::readImage(name, options);
    }
    Result readHeightField(const std::string& name, const osgDB::Options* options) override
    {
        const osg::ref_ptr to = server();
        return to ? to->readHeightField(name, options) : ReadFileCallback::readHeightField(name, options);
    }
    Result readNode(const std::string& name, const osgDB::Options* options) override
    {
        const osg::ref_ptr to = server();
        return to ? to->readNode(name, options) : ReadFileCallback::readNode(name, options);
    }
    Result readShader(const std::string& name, const osgDB::Options* options) override
    {
        const osg::ref_ptr to = server();
        return to ? to->readShader(name, options) : ReadFileCallback::readShader(name, options);
    }
    Result readScript(const std::string& name, const osgDB::Options* options) override
    {
        const osg::ref_ptr to = server();
        return to ? to->readScript(name, options) : ReadFileCallback::readScript(name, options);
    }

    bool serves() const override { return serving().package() != nullptr; }

    osg::ref_ptr<osgText::Font> fontNamed(const std::string& name) override
    {
        if (const osg::ref_ptr package = serving().package())
            return package->fontNamed(name);
        logger.warn() << "The font `" << name << "' is not read: its package has ended";
        return nullptr;
    }
    osg::ref_ptr<osgText::Font> fontOf(const std::string& bytes) override
    {
        if (const osg::ref_ptr package = serving().package())
            return package->fontOf(bytes);
        logger.warn() << "The font of a stream is not read: its package has ended";
        return nullptr;
    }

private:
    static osg::ref_ptr<osgDB::ReadFileCallback> server()
    {
        Serving& all = serving();
        const std::lock_guard lock(all.mutex);
        return all.live.empty() ? all.former : osg::ref_ptr<osgDB::ReadFileCallback>(all.live.back());
    }
};

/// Set before main(), while no other thread reads: the only change that this file makes to the registry.
[[maybe_unused]] const bool switchSet = [] {
    osgDB::Registry& registry = *osgDB::Registry::instance();
    serving().former = registry.getReadFileCallback();
    registry.setReadFileCallback(new Switch);
    return true;
}();

} // namespace

PackageReads::PackageReads(ArchivePtr archive)
    : reads_(new ScriptReads(std::move(archive)))
{
    Serving& all = serving();
    const std::lock_guard lock(all.mutex);
    all.live.push_back(reads_);
}

PackageReads::~PackageReads()
{
    Serving& all = serving();
    const std::lock_guard lock(all.mutex);
    all.live.erase(std::find(all.live.begin(), all.live.end(), reads_));
}

} // namespace nqi
