/*
 * Serves the scene-graph library's reads from an archive. The public reads funnel into read(),
 * which finds the entry with locate(), guards against runaway nesting with NestedRead, and has the
 * bytes parsed either in a reading process or here. The resulting object is screened, and its
 * deferred references are tied to the package's options. Files that a model names come back
 * through namedFile(), and fonts through readPackageFont(). An absent file gives a "not handled"
 * result, and a refused one an error result with its record.
 */
#include "runtime/ReadArchiveFilesCallback.h"

#include "foundation/Logger.h"
#include "packages/FileNames.h"
#include "packages/Resources.h"
#include "reading/ReadingProcess.h"
#include "runtime/ReadScreen.h"
#include "runtime/ShaderConversion.h"

#include <osg/PagedLOD>
#include <osg/ProxyNode>
#include <osg/Shader>
#include <osgText/Font>

#include <osgDB/FileNameUtils>
#include <osgDB/Options>
#include <osgDB/Registry>

#include <algorithm>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace nqi {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.ReadArchiveFilesCallback");

using Result = ReadArchiveFilesCallback::Result;

using Read = Result (osgDB::ReaderWriter::*)(std::istream&, const osgDB::Options*) const;

// The library overloads these names for file names and streams; the return type Read picks the
// stream overloads. Object and Font have no case of their own and end at readObject.
Read readerOf(reading::Wanted what)
{
    switch (what) {
    case reading::Wanted::Node:
        return &osgDB::ReaderWriter::readNode;
    case reading::Wanted::Image:
        return &osgDB::ReaderWriter::readImage;
    case reading::Wanted::HeightField:
        return &osgDB::ReaderWriter::readHeightField;
    case reading::Wanted::Shader:
        return &osgDB::ReaderWriter::readShader;
    case reading::Wanted::Object:
    case reading::Wanted::Font:
        break;
    }
    return &osgDB::ReaderWriter::readObject;
}

/// The kind of model whose reader is ours, and reads in the viewer.
constexpr const char* ownFormat = "fbx";

Result notHandled()
{
    return Result::FILE_NOT_HANDLED;
}

/// Some readers open the files that a file names themselves, once the library has found them.
class FindNothingOnDisk : public osgDB::FindFileCallback {
public:
    // An empty path is the library's answer for "not found", so such a reader has nothing to open.
    std::string findDataFile(const std::string&, const osgDB::Options*, osgDB::CaseSensitivity) override { return {}; }
};

/// The options of the reads that the file makes in its turn, which look in its own folder first.
osg::ref_ptr<osgDB::Options> optionsInFolderOf(const std::string& entry, const osgDB::Options* options)
{
    // Works on a clone, so the folder added below does not leak into the caller's options, while
    // the clone still carries the caller's callbacks to the nested reads.
    osg::ref_ptr<osgDB::Options> local = options ? options->cloneOptions() : new osgDB::Options;
    // For the entry "models/car/body.osg" this puts "models/car" ahead of the folders that the
    // caller already had.
    local->getDatabasePathList().push_front(osgDB::getFilePath(entry));
    return local;
}

/// The files being read on this thread, each within the read of the one before it: a file that names itself, or
/// files that name each other, would be read until the stack ran out.
class NestedRead {
public:
    static constexpr std::size_t maxDepth = 16;
    /// The files of one read, the one read first and all that it names, which each have a reading process.
    static constexpr int maxFiles = 256;

    // Throws when the file may not be read; read() turns that into a record and an error result.
    NestedRead(const FilesArchive& archive, const std::string& entry)
    {
        const Reading reading{&archive, entry};
        // An empty stack means a new outermost read, so the count starts again. It does not fall
        // when a nested file ends, so it covers the whole tree: file 256 is accepted, file 257
        // throws.
        if (reading_.empty())
            files_ = 0;
        if (++files_ > maxFiles)
            throw std::runtime_error("the files that it names come to more than " + std::to_string(maxFiles));
        // Compares the archive as well as the entry, so equal names in two archives do not count
        // as a cycle.
        if (std::find(reading_.begin(), reading_.end(), reading) != reading_.end())
            throw std::runtime_error("the file names itself, within the files that it names");
        // With 16 files already open the next one is refused, so the stack never holds more than
        // 16.
        if (reading_.size() >= maxDepth)
            throw std::runtime_error("the file lies more than " + std::to_string(maxDepth) +
                                     " files deep in the files that name each other");
        // Comes after the checks: a constructor that throws gets no destructor call, so an entry
        // pushed earlier would stay on the stack for good.
        reading_.push_back(reading);
    }

    // Takes off the last entry, which is this object's own as long as these objects are locals
    // that end in reverse order. Copying is deleted for the same reason.
    ~NestedRead() { reading_.pop_back(); }

    /// The file whose read this thread is in, or "" outside any.
    static std::string innermost() { return reading_.empty() ? std::string() : reading_.back().second; }

    NestedRead(const NestedRead&) = delete;
    NestedRead& operator=(const NestedRead&) = delete;

private:
    using Reading = std::pair<const FilesArchive*, std::string>;
    // One stack and one count for each thread, so reads on the pager's thread and on others do not
    // take each other for nested ones and need no lock.
    static thread_local std::vector<Reading> reading_;
    static thread_local int files_;
};

thread_local std::vector<NestedRead::Reading> NestedRead::reading_;
thread_local int NestedRead::files_ = 0;

/// The files that a node names for later, which the database pager reads, are read with the same options as the
/// node: from the package, and not with the library's defaults, which read the disk and the network.
class DeferredReferences : public osg::NodeVisitor {
public:
    // Visits all children, so references under a switched-off branch or an unused level of detail
    // are reached too.
    explicit DeferredReferences(osgDB::Options& options) : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), options_(options) {}

    void apply(osg::ProxyNode& node) override
    {
        node.setDatabaseOptions(&options_);
        // Goes on into the children already loaded, which may hold further references.
        traverse(node);
    }

    void apply(osg::PagedLOD& node) override
    {
        node.setDatabaseOptions(&options_);
        traverse(node);
    }

private:
    osgDB::Options& options_;
};

// Objects that are not nodes, such as pictures and shaders, are left as they are. The nodes keep a
// counted reference to the options, which therefore outlive the read.
void keepReferencesInPackage(osg::Object& object, osgDB::Options& options)
{
    if (auto* node = dynamic_cast<osg::Node*>(&object)) {
        DeferredReferences references(options);
        node->accept(references);
    }
}

} // namespace

ReadArchiveFilesCallback::ReadArchiveFilesCallback(ArchivePtr archive, bool inOwnProcess)
    : archive_(std::move(archive)), inOwnProcess_(inOwnProcess)
{
}

osg::ref_ptr<osgDB::Options> archiveReadOptions(ArchivePtr archive)
{
    osg::ref_ptr options = new osgDB::Options;
    options->setReadFileCallback(new ReadArchiveFilesCallback(std::move(archive)));
    // The read callback covers what goes through the library; this one covers readers that look
    // for files themselves.
    options->setFindFileCallback(new FindNothingOnDisk);
    return options;
}

// Gives null for a refused font, with the reason in refusal, which is overwritten in either case.
// Nothing is logged here, because each caller words its own record. What the archive throws passes
// through.
osg::ref_ptr<osgText::Font> readPackageFont(const FilesArchive& archive, const std::string& entry, std::string& refusal)
{
    reading::ReadingProcess::FontOutcome outcome =
        reading::ReadingProcess::readFont(entry, archive.loadFileToString(entry));
    refusal = std::move(outcome.refusal);
    return outcome.font;
}

// Resource files are read with inOwnProcess false, so read() always takes the branch that screens
// and parses them in this process.
ReadResFilesCallback::ReadResFilesCallback() : ReadArchiveFilesCallback(new ResArchive, false) {}

Result ReadArchiveFilesCallback::openArchive(const std::string&, osgDB::ReaderWriter::ArchiveStatus, unsigned int,
                                             const osgDB::Options*)
{
    // No file of a package is ever opened as an archive of the library's own.
    return notHandled();
}

Result ReadArchiveFilesCallback::readObject(const std::string& filename, const osgDB::Options* options)
{
    return read(filename, options, &osgDB::ReaderWriter::readObject, reading::Wanted::Object);
}

Result ReadArchiveFilesCallback::readImage(const std::string& filename, const osgDB::Options* options)
{
    return read(filename, options, &osgDB::ReaderWriter::readImage, reading::Wanted::Image);
}

Result ReadArchiveFilesCallback::readHeightField(const std::string& filename, const osgDB::Options* options)
{
    return read(filename, options, &osgDB::ReaderWriter::readHeightField, reading::Wanted::HeightField);
}

// read() has already caught its own exceptions, so the try block below concerns the conversion
// alone. A result without a node passes through unchanged.
Result ReadArchiveFilesCallback::readNode(const std::string& filename, const osgDB::Options* options)
{
    Result result = read(filename, options, &osgDB::ReaderWriter::readNode, reading::Wanted::Node);
    if (osg::Node* node = result.getNode()) {
        try {
            convertForShaders(*node);
        } catch (const std::exception& error) {
            logger.err() << "Cannot convert '" << filename << "' for the shaders: " << error.what();
            // Replaces the result, so a model whose conversion stopped halfway is not shown.
            return Result(error.what());
        }
    }
    return result;
}

Result ReadArchiveFilesCallback::readShader(const std::string& filename, const osgDB::Options* options)
{
    return read(filename, options, &osgDB::ReaderWriter::readShader, reading::Wanted::Shader);
}

Result ReadArchiveFilesCallback::readScript(const std::string&, const osgDB::Options*)
{
    // Scripts of the library's own kinds are not a package's: its scripts are Lua, run by the viewer.
    return notHandled();
}

// The function's try block also catches what the archive throws while loading, so callers get null
// and a record, never a std::exception.
osg::ref_ptr<osgText::Font> ReadArchiveFilesCallback::fontNamed(const std::string& name)
try {
    std::vector<std::string> tried;
    // No folders are given, so the name is looked up from the package's root only.
    const std::string entry = locate(name, {}, tried);
    if (entry.empty()) {
        logger.warn() << "The package has no file `" << name << "' to read as a font";
        return {};
    }
    std::string refusal;
    osg::ref_ptr font = readPackageFont(*archive_, entry, refusal);
    if (!font)
        logger.err() << "Cannot read '" << name << "' as a font: " << refusal;
    return font;
} catch (const std::exception& error) {
    logger.err() << "Cannot read '" << name << "' as a font: " << error.what();
    return {};
}

// Needs no archive, as the bytes are already at hand; "a stream" takes the place of the entry's
// name.
osg::ref_ptr<osgText::Font> ReadArchiveFilesCallback::fontOf(const std::string& bytes)
{
    reading::ReadingProcess::FontOutcome outcome = reading::ReadingProcess::readFont("a stream", bytes);
    if (!outcome.font)
        logger.err() << "Cannot read the font of a stream: " << outcome.refusal;
    return outcome.font;
}

// The common path of all typed reads. The parameter read serves the parsing in this process and
// what the reading process; they must ask for the same kind.
Result ReadArchiveFilesCallback::read(const std::string& filename, const osgDB::Options* options, Read read,
                                      reading::Wanted what) const
try {
    std::vector<std::string> tried;
    const std::string entry = locate(filename, options ? options->getDatabasePathList() : osgDB::FilePathList(), tried);
    // Outside any other read the missing name is not recorded here: the result has no error, which
    // tells a caller such as OsgReader to report it.
    if (entry.empty()) {
        // The library names only the file, and a model then shows without its texture.
        if (const std::string model = NestedRead::innermost(); !model.empty())
            reportMissing(model, filename, tried);
        return notHandled();
    }
    // Made after the lookup, so that innermost() above still names the file that asked, and before
    // the load, so that a cycle is refused before its bytes are fetched.
    const NestedRead nested(*archive_, entry);
    std::string bytes = archive_->loadFileToString(entry);
    const osg::ref_ptr local = optionsInFolderOf(entry, options);
    Result result;
    // The extension is compared in lower case, so "Car.FBX" is also read here.
    if (inOwnProcess_ && osgDB::getLowerCaseFileExtension(entry) != ownFormat) {
        // A kind that is never read goes no further; the bytes of the others are read while they are screened here.
        if (const std::string refusal = ReadScreen::kindRefusal(entry); !refusal.empty())
            throw std::runtime_error(refusal);
        result = readInOwnProcess(entry, bytes, what);
    } else {
        // Screened before the library is even asked for a reader, which may load the plugin of any kind of file.
        if (const std::string refusal = ReadScreen::refusal(entry, bytes); !refusal.empty())
            throw std::runtime_error(refusal);
        result = readHere(entry, bytes, *local, read);
    }
    // Both branches meet here, so the finished object is screened whichever process parsed it. A
    // "not handled" result has no object and goes straight back.
    if (osg::Object* object = result.getObject()) {
        if (const std::string refusal = ReadScreen::refusal(*object); !refusal.empty())
            throw std::runtime_error(refusal);
        // Passes the local options, whose first folder is this entry's own, so a file that a node
        // loads later is looked for beside the model first.
        keepReferencesInPackage(*object, *local);
        // A name that the shader brought along is kept.
        if (auto* shader = dynamic_cast<osg::Shader*>(object); shader && shader->getName().empty())
            shader->setName(entry); // The driver's messages name it.
    }
    return result;
} catch (const std::exception& error) {
    logger.err() << "Cannot read '" << filename << "': " << error.what();
    return Result(error.what());
}

Result ReadArchiveFilesCallback::readHere(const std::string& entry, const std::string& bytes,
                                          const osgDB::Options& options, Read read) const
{
    // Only the extension chooses the reader: "models/car.OSG" asks for the one of "osg". Null
    // means that no reader claims it.
    osgDB::ReaderWriter* reader =
        osgDB::Registry::instance()->getReaderWriterForExtension(osgDB::getLowerCaseFileExtension(entry));
    if (!reader)
        return notHandled();
    std::istringstream stream(bytes);
    return (reader->*read)(stream, &options);
}

Result ReadArchiveFilesCallback::readInOwnProcess(const std::string& entry, const std::string& bytes,
                                                  reading::Wanted what) const
{
    // Looks for a font by the name as given and then in the model's folder: for "signs/stop.osgt"
    // and "a.ttf", first "a.ttf", then "signs/a.ttf". A font that is missing or refused does not
    // fail the model.
    const auto fonts = [&](const std::string& name) -> osg::ref_ptr<osgText::Font> {
        std::vector<std::string> tried;
        const std::string found = locate(name, {osgDB::getFilePath(entry)}, tried);
        if (found.empty()) {
            logger.warn() << "'" << entry << "' names the font '" << name
                          << "', which the package lacks: its text shows in the default font";
            return {};
        }
        std::string refusal;
        osg::ref_ptr font = readPackageFont(*archive_, found, refusal);
        if (!font)
            logger.warn() << "'" << entry << "' names the font '" << name << "', which cannot be read (" << refusal
                          << "): its text shows in the default font";
        return font;
    };
    // Captures the entry and the bytes by reference, like the lambda above, so neither may be kept
    // beyond this call.
    const auto screen = [&] { return ReadScreen::refusal(entry, bytes); };
    reading::ReadingProcess::Outcome outcome =
        reading::ReadingProcess::read(what, entry, bytes, namedFiles(), fonts, screen);
    // The throw reaches the handler of read(), which writes the one record and makes the error
    // result.
    if (!outcome.object)
        throw std::runtime_error(outcome.refusal);
    // The result takes its own counted reference, so the object survives the end of outcome.
    return Result(outcome.object.get());
}

// The returned function holds a bare pointer to this callback and must not outlive it.
reading::FileSource ReadArchiveFilesCallback::namedFiles() const
{
    return [this](const std::string& name, reading::Wanted what, const std::vector<std::string>& folders) {
        return namedFile(name, what, folders);
    };
}

// Answers a reading process that asks for a file named by the one it reads. It gives either the
// screened bytes of the entry, with the last field false, or the object read here and written out
// again, with true. A missing or refused file gives no value.
std::optional<reading::NamedFile> ReadArchiveFilesCallback::namedFile(const std::string& name, reading::Wanted what,
                                                                      const std::vector<std::string>& folders) const
{
    // These options only carry the folders, in the order given, for the lookup here and for read()
    // below.
    const osg::ref_ptr options = new osgDB::Options;
    options->getDatabasePathList().assign(folders.begin(), folders.end());
    std::vector<std::string> tried;
    const std::string entry = locate(name, options->getDatabasePathList(), tried);
    // The same test as in read() decides where the file is parsed. An absent entry falls through
    // to read(), which fails to find it as well and, within another read, records the places
    // tried.
    if (!entry.empty() && inOwnProcess_ && osgDB::getLowerCaseFileExtension(entry) != ownFormat) {
        // Read by the process that asks for it, with the readers of the file that names it.
        try {
            std::string bytes = archive_->loadFileToString(entry);
            if (const std::string refusal = ReadScreen::refusal(entry, bytes); !refusal.empty())
                throw std::runtime_error(refusal);
            return reading::NamedFile{entry, std::move(bytes), false};
        } catch (const std::exception& error) {
            // Caught here, so one refused file gives an empty answer and does not end the read of
            // the model that names it.
            logger.err() << "Cannot read '" << name << "': " << error.what();
            return {};
        }
    }
    // Gets the name as asked and not the entry, so read() repeats the lookup with the same folders
    // and arrives at the same entry.
    Result result = read(name, options, readerOf(what), what);
    if (!result.getObject())
        return {};
    std::set<std::string> leftOut;
    return reading::NamedFile{entry, reading::writeProduct(*result.getObject(), leftOut), true};
}

void ReadArchiveFilesCallback::reportMissing(const std::string& model, const std::string& filename,
                                             const std::vector<std::string>& tried) const
{
    // Joins the places in the order they were tried: "a.png" and "tex/a.png" become 'a.png',
    // 'tex/a.png'.
    std::string places;
    for (const std::string& place : tried)
        places += (places.empty() ? "'" : ", '") + place + "'";
    logger.warn() << "'" << model << "' names '" << filename << "', which the package lacks: looked for " << places;
}

// Returns the name under which the archive has the file, which may differ from the one asked for,
// or an empty string. The name itself comes before the folders, and the folders keep their order.
// For "tex\a.png" with the folder "models" it tries that spelling alone and under "models", then
// "tex/a.png" in the same two places.
std::string ReadArchiveFilesCallback::locate(const std::string& filename, const osgDB::FilePathList& folders,
                                             std::vector<std::string>& tried) const
{
    const auto present = [&](const std::string& name) {
        // Only the spelling asked for is noted, so the report of a missing file does not show its
        // normal form.
        tried.push_back(name);
        if (archive_->hasFile(name))
            return name;
        // The second chance is the name's normal form; where that comes out empty, the archive is
        // not asked again.
        const std::string entry = normalEntryName(name);
        return !entry.empty() && archive_->hasFile(entry) ? entry : std::string();
    };
    // Files written on Windows may name the files they need with back slashes.
    const std::string unixName = osgDB::convertFileNameToUnixStyle(filename);
    // Without back slashes both spellings are equal, and one pass keeps each place from being
    // tried and reported twice.
    for (const std::string& name : unixName == filename ? std::vector{filename} : std::vector{filename, unixName}) {
        if (std::string entry = present(name); !entry.empty())
            return entry;
        for (const std::string& folder : folders)
            if (std::string entry = present(osgDB::concatPaths(folder, name)); !entry.empty())
                return entry;
    }
    return {};
}

} // namespace nqi
