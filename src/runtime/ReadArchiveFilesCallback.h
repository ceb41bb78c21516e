#pragma once

#include "bindings/osgText/FontSource.h"
#include "packages/FilesArchive.h"
#include "reading/Protocol.h"
#include "reading/ReadingProcess.h"

#include <osgDB/Callbacks>

#include <optional>
#include <string>
#include <vector>

namespace osgText {
class Font;
}

namespace nqi {

/// Serves the scene-graph library's reads from one archive and never from the disk, so that a model in a package
/// finds its textures, and whatever else it names, in the package. Read with the options of archiveReadOptions(),
/// or put it into options of your own:
///
///     options->setReadFileCallback(new ReadArchiveFilesCallback(archive));
///
/// A name is looked up as it stands, then in each folder of the options' database paths; a file that a file names
/// is looked up in the folder of the naming file first. A name that the archive lacks is not handled. Each file
/// passes ReadScreen; the library's readers read it in a process of their own (reading::ReadingProcess), as it is
/// screened, whose files come from the archive through this callback, and the viewer rebuilds what they made once
/// the screen has let the file through. Only models of
/// our own format are read here. A node that is read is converted for the composed programs. No exception leaves a
/// read. The fonts of its reads come from the archive too, their glyphs drawn in a reading process.
class ReadArchiveFilesCallback : public osgDB::ReadFileCallback, public nqlua::FontSource {
public:
    /// `inOwnProcess` false reads every file here: for the files of the program itself, never for a package's.
    explicit ReadArchiveFilesCallback(ArchivePtr archive, bool inOwnProcess = true);

    using Result = osgDB::ReaderWriter::ReadResult;

    Result openArchive(const std::string& filename, osgDB::ReaderWriter::ArchiveStatus status,
                       unsigned int indexBlockSizeHint, const osgDB::Options* options) override;
    Result readObject(const std::string& filename, const osgDB::Options* options) override;
    Result readImage(const std::string& filename, const osgDB::Options* options) override;
    Result readHeightField(const std::string& filename, const osgDB::Options* options) override;
    Result readNode(const std::string& filename, const osgDB::Options* options) override;
    Result readShader(const std::string& filename, const osgDB::Options* options) override;
    Result readScript(const std::string& filename, const osgDB::Options* options) override;

    osg::ref_ptr<osgText::Font> fontNamed(const std::string& name) override;
    osg::ref_ptr<osgText::Font> fontOf(const std::string& bytes) override;

    const ArchivePtr& archive() const { return archive_; }

private:
    using Read = Result (osgDB::ReaderWriter::*)(std::istream&, const osgDB::Options*) const;

    Result read(const std::string& filename, const osgDB::Options* options, Read read, reading::Wanted what) const;
    Result readHere(const std::string& entry, const std::string& bytes, const osgDB::Options& options,
                    Read read) const;
    Result readInOwnProcess(const std::string& entry, const std::string& bytes, reading::Wanted what) const;
    /// A file that a file in a reading process names, or none where it is missing or refused (with its record).
    std::optional<reading::NamedFile> namedFile(const std::string& name, reading::Wanted what,
                                                const std::vector<std::string>& folders) const;
    reading::FileSource namedFiles() const;
    void reportMissing(const std::string& model, const std::string& filename,
                       const std::vector<std::string>& tried) const;

    /// The entry that the name stands for, or empty; the names it looked for are added to `tried`.
    std::string locate(const std::string& filename, const osgDB::FilePathList& folders,
                       std::vector<std::string>& tried) const;

    ArchivePtr archive_;
    bool inOwnProcess_;
};

/// The font of that entry of the archive, whose glyphs are drawn in a reading process
/// (reading::ReadingProcess::readFont()); null where it is refused, and then `refusal` says why.
osg::ref_ptr<osgText::Font> readPackageFont(const FilesArchive& archive, const std::string& entry, std::string& refusal);

/// Options whose reads are served from the archive, and under which the readers of the library find no file on the
/// disk either, where they look for one themselves.
osg::ref_ptr<osgDB::Options> archiveReadOptions(ArchivePtr archive);

/// Serves the reads from the files compiled into the program, such as the pictures of the on-screen interface.
class ReadResFilesCallback : public ReadArchiveFilesCallback {
public:
    ReadResFilesCallback();
};

} // namespace nqi
