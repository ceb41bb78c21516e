/*
 * Unpacks a gzip-compressed tar into a map from names to contents, all in the constructor; the
 * other methods only look into that map. Data is pulled on demand: libarchive calls supply(),
 * which takes a block from the GzipReader, which reads the payload. Exceptions from the source are
 * parked in the callback and rethrown by check() once libarchive has returned.
 */
#include "packages/TGZArchive.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "packages/FileNames.h"
#include "packages/GzipReader.h"

#include <archive.h>
#include <archive_entry.h>

#include <ostream>

namespace nqi {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.TGZArchive");

/// Counts bytes against a limit.
class Allowance {
public:
    explicit Allowance(std::uint64_t limit) : limit_(limit) {}

    void spend(std::uint64_t bytes)
    {
        // Written as a subtraction because a sum could wrap around; spent_ never exceeds limit_.
        // With a limit of 10 and 8 spent, 2 more bytes pass and 3 throw.
        if (bytes > limit_ - spent_)
            throw ArchiveException("TGZ", "the payload unpacks to more than " + std::to_string(limit_) + " bytes");
        spent_ += bytes;
    }

private:
    std::uint64_t limit_;
    std::uint64_t spent_ = 0;
};

/// libarchive's tar reader over a ByteSource.
class TarReader {
public:
    TarReader(ByteSource& source, std::uint64_t sizeLimit)
        : source_(source), tarBytes_(sizeLimit), fileBytes_(sizeLimit), archive_(archive_read_new(), archive_read_free)
    {
        if (!archive_)
            throw std::bad_alloc();
        // Only tar is enabled, without filters, since the GzipReader has already inflated the
        // bytes.
        check(archive_read_support_format_tar(archive_.get()));
        // libarchive keeps this pointer for the callback, so the reader must stay where it is
        // while in use.
        check(archive_read_open(archive_.get(), this, nullptr, supply, nullptr));
    }

    /// Null after the last entry.
    archive_entry* nextEntry()
    {
        archive_entry* entry = nullptr;
        return check(archive_read_next_header(archive_.get(), &entry)) ? entry : nullptr;
    }

    std::string readBytes(archive_entry* entry)
    {
        const auto size = static_cast<std::size_t>(archive_entry_size(entry));
        // Spent before any content is read. A negative size has become a huge number by the cast,
        // which the default limit refuses.
        fileBytes_.spend(size);

        // Reserving touches no memory, so a size that the payload does not live up to costs nothing.
        std::string bytes;
        bytes.reserve(size);
        const void* block = nullptr;
        std::size_t count = 0;
        la_int64_t offset = 0;
        while (check(archive_read_data_block(archive_.get(), &block, &count, &offset))) {
            // Blocks must come in order and end within the size. For a size of 100, a block of 40
            // bytes fits at offset 60 but not at 61, as 61 > 100 - 40. The first test also catches
            // negative offsets before the cast.
            if (offset < std::ssize(bytes) || count > size || static_cast<std::size_t>(offset) > size - count)
                throw ArchiveException("TGZ", "the payload is damaged: a file does not fit its size");
            bytes.resize(static_cast<std::size_t>(offset)); // The holes of a sparse file.
            bytes.append(static_cast<const char*>(block), count);
        }
        // Fills a hole at the end of a sparse file with zeros.
        bytes.resize(size);
        return bytes;
    }

    /// The checksum and the cipher's padding come after the last entry.
    void readToEnd()
    {
        while (!nextBlock().empty()) {
        }
    }

private:
    ByteSource::Block nextBlock()
    {
        const ByteSource::Block block = source_.next();
        tarBytes_.spend(block.size());
        return block;
    }

    // Called from C code, which no exception may cross. An empty block means the end of the input,
    // and after a failure the source is not read again.
    static la_ssize_t supply(archive*, void* context, const void** data) noexcept
    {
        auto& self = *static_cast<TarReader*>(context);
        try {
            const ByteSource::Block block = self.failure_ ? ByteSource::Block() : self.nextBlock();
            *data = block.data();
            return std::ssize(block);
        } catch (...) {
            self.failure_ = std::current_exception();
            return ARCHIVE_FATAL;
        }
    }

    /// False at the end. A warning says only that a name has no form in the locale; it is then kept as it is.
    bool check(int result) const
    {
        // Comes before the result, so the caller sees the original cause, such as an exceeded
        // allowance, and not a general tar error.
        if (failure_)
            std::rethrow_exception(failure_);
        if (result == ARCHIVE_OK || result == ARCHIVE_WARN || result == ARCHIVE_EOF)
            return result != ARCHIVE_EOF;
        const char* reason = archive_error_string(archive_.get());
        throw ArchiveException("TGZ",
                               std::string("the payload is damaged: ") + (reason ? reason : "not a tar archive"));
    }

    ByteSource& source_;
    Allowance tarBytes_;
    Allowance fileBytes_; ///< Counted apart, for a sparse file is larger than its part of the tar.
    std::exception_ptr failure_;
    // Declared last so that it is destroyed first, while the members its callback uses still
    // exist.
    std::unique_ptr<archive, decltype(&archive_read_free)> archive_;
};

} // namespace

TGZArchive::TGZArchive(ByteSource& payload, std::uint64_t sizeLimit)
{
    GzipReader inflated(payload);
    TarReader tar(inflated, sizeLimit);
    while (archive_entry* entry = tar.nextEntry()) {
        const char* path = archive_entry_pathname(entry);
        const std::string name = normalEntryName(path ? path : "");
        if (name.empty())
            continue;

        // The target must come earlier in the tar than its link; a link to a name not yet in the
        // map is left out.
        if (const char* link = archive_entry_hardlink(entry)) {
            if (const auto target = files_.find(normalEntryName(link)); target != files_.end())
                files_[name] = target->second;
        } else if (archive_entry_filetype(entry) == AE_IFREG) {
            // Directories, symbolic links and devices are left out. A later entry of the same name
            // replaces the earlier one, but links made before keep the old bytes.
            files_[name] = std::make_shared<const std::string>(tar.readBytes(entry));
        }
    }
    tar.readToEnd();
}

std::list<std::string> TGZArchive::getFilesList() const
{
    return namesOf(files_);
}

bool TGZArchive::hasFile(const std::string& name) const
{
    // Normalized like the entry names, so that both forms meet.
    return files_.contains(normalEntryName(name));
}

void TGZArchive::loadFile(const std::string& name, std::ostream& stream) const
{
    if (const auto file = files_.find(normalEntryName(name)); file != files_.end())
        stream.write(file->second->data(), std::ssize(*file->second));
    else
        logger.err() << "No entry " << name << " found in archive!";
}

} // namespace nqi
