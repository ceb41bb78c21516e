#include "runtime/ReadArchiveFilesCallback.h"

#include "foundation/Logger.h"
#include "foundation/PictureSize.h"
#include "packages/FileNames.h"
#include "packages/Resources.h"
#include "runtime/ShaderConversion.h"

#include <osgDB/FileNameUtils>
#include <osgDB/Options>
#include <osgDB/Registry>

#include <sstream>
#include <stdexcept>

namespace nqi {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.ReadArchiveFilesCallback");

using Result = ReadArchiveFilesCallback::Result;

Result notHandled()
{
    return Result::FILE_NOT_HANDLED;
}

/// Some readers open the files that a file names themselves, once the library has found them.
class FindNothingOnDisk : public osgDB::FindFileCallback {
public:
    std::string findDataFile(const std::string&, const osgDB::Options*, osgDB::CaseSensitivity) override { return {}; }
};

/// The options of the reads that the file makes in its turn, which look in its own folder first.
osg::ref_ptr<osgDB::Options> optionsInFolderOf(const std::string& entry, const osgDB::Options* options)
{
    osg::ref_ptr<osgDB::Options> local = options ? options->cloneOptions() : new osgDB::Options;
    local->getDatabasePathList().push_front(osgDB::getFilePath(entry));
    return local;
}

} // namespace

ReadArchiveFilesCallback::ReadArchiveFilesCallback(ArchivePtr archive) : archive_(std::move(archive)) {}

osg::ref_ptr<osgDB::Options> archiveReadOptions(ArchivePtr archive)
{
    osg::ref_ptr options = new osgDB::Options;
    options->setReadFileCallback(new ReadArchiveFilesCallback(std::move(archive)));
    options->setFindFileCallback(new FindNothingOnDisk);
    return options;
}

ReadResFilesCallback::ReadResFilesCallback() : ReadArchiveFilesCallback(new ResArchive) {}

Result ReadArchiveFilesCallback::openArchive(const std::string&, osgDB::ReaderWriter::ArchiveStatus, unsigned int,
                                             const osgDB::Options*)
{
    return notHandled();
}

Result ReadArchiveFilesCallback::readObject(const std::string& filename, const osgDB::Options* options)
{
    return read(filename, options, &osgDB::ReaderWriter::readObject);
}

Result ReadArchiveFilesCallback::readImage(const std::string& filename, const osgDB::Options* options)
{
    return read(filename, options, &osgDB::ReaderWriter::readImage);
}

Result ReadArchiveFilesCallback::readHeightField(const std::string& filename, const osgDB::Options* options)
{
    return read(filename, options, &osgDB::ReaderWriter::readHeightField);
}

Result ReadArchiveFilesCallback::readNode(const std::string& filename, const osgDB::Options* options)
{
    Result result = read(filename, options, &osgDB::ReaderWriter::readNode);
    if (osg::Node* node = result.getNode()) {
        try {
            convertForShaders(*node);
        } catch (const std::exception& error) {
            logger.err() << "Cannot convert '" << filename << "' for the shaders: " << error.what();
            return Result(error.what());
        }
    }
    return result;
}

Result ReadArchiveFilesCallback::readShader(const std::string& filename, const osgDB::Options* options)
{
    return read(filename, options, &osgDB::ReaderWriter::readShader);
}

Result ReadArchiveFilesCallback::readScript(const std::string& filename, const osgDB::Options* options)
{
    return read(filename, options, &osgDB::ReaderWriter::readScript);
}

Result ReadArchiveFilesCallback::read(const std::string& filename, const osgDB::Options* options, Read read) const
try {
    const std::string entry = locate(filename, options);
    if (entry.empty())
        return notHandled();
    osgDB::ReaderWriter* reader =
        osgDB::Registry::instance()->getReaderWriterForExtension(osgDB::getLowerCaseFileExtension(entry));
    if (!reader)
        return notHandled();

    std::istringstream bytes(archive_->loadFileToString(entry));
    // A picture's header is not trusted with the decoder's allocation.
    const Read readsPicture = &osgDB::ReaderWriter::readImage;
    if (const std::string refusal = read == readsPicture ? NQ::pictureRefusal(bytes.view()) : ""; !refusal.empty())
        throw std::runtime_error(refusal);
    return (reader->*read)(bytes, optionsInFolderOf(entry, options));
} catch (const std::exception& error) {
    logger.err() << "Cannot read '" << filename << "': " << error.what();
    return Result(error.what());
}

std::string ReadArchiveFilesCallback::locate(const std::string& filename, const osgDB::Options* options) const
{
    const auto present = [this](const std::string& name) {
        if (archive_->hasFile(name))
            return name;
        const std::string entry = normalEntryName(name);
        return !entry.empty() && archive_->hasFile(entry) ? entry : std::string();
    };
    if (std::string entry = present(filename); !entry.empty())
        return entry;
    if (options)
        for (const std::string& folder : options->getDatabasePathList())
            if (std::string entry = present(osgDB::concatPaths(folder, filename)); !entry.empty())
                return entry;
    return {};
}

} // namespace nqi
