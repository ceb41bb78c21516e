#pragma once

#include <boost/smart_ptr/intrusive_ptr.hpp>

#include <atomic>
#include <filesystem>
#include <iosfwd>
#include <list>
#include <string>

namespace nqi {

/// The read-only file system of one package. Names are relative, with '/' between folders.
///
/// Shared through ArchivePtr; a new archive has the count 0.
class FilesArchive {
public:
    FilesArchive() = default;
    virtual ~FilesArchive() = default;

    FilesArchive(const FilesArchive&) = delete;
    FilesArchive& operator=(const FilesArchive&) = delete;

    virtual std::list<std::string> getFilesList() const = 0;
    virtual bool hasFile(const std::string& name) const = 0;

    /// Writes the file's bytes into the stream. Each kind of archive says what a missing file does.
    virtual void loadFile(const std::string& name, std::ostream& stream) const = 0;

    /// The bytes that loadFile() writes.
    virtual std::string loadFileToString(const std::string& name) const;

    void ref() const { addRef(); }

    /// Returns the new count.
    int addRef() const { return ++count_; }

    /// Deletes the archive with its last reference.
    void unref() const;

protected:
    /// Throws ArchiveException when the file cannot be read.
    static void copyDiskFile(const std::filesystem::path& path, std::ostream& stream);

    /// Copies what is left in the buffer, without touching the state of a stream that it belongs to.
    static void copyRest(std::streambuf& source, std::ostream& stream);

private:
    friend void intrusive_ptr_add_ref(const FilesArchive* archive) { archive->ref(); }
    friend void intrusive_ptr_release(const FilesArchive* archive) { archive->unref(); }

    mutable std::atomic<int> count_ = 0;
};

using ArchivePtr = boost::intrusive_ptr<FilesArchive>;

} // namespace nqi
