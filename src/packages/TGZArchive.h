#pragma once

#include "packages/ByteSource.h"
#include "packages/FilesArchive.h"

#include <map>
#include <memory>

namespace nqi {

/// The regular files of a tar+gzip payload, unpacked into memory.
class TGZArchive : public FilesArchive {
public:
    static constexpr std::uint64_t defaultSizeLimit = std::uint64_t{2} << 30;

    /// Reads the source to its end. Throws ArchiveException when it is damaged or unpacks to more bytes than the limit.
    explicit TGZArchive(ByteSource& payload, std::uint64_t sizeLimit = defaultSizeLimit);

    std::list<std::string> getFilesList() const override;
    bool hasFile(const std::string& name) const override;

    /// A missing file is logged, and nothing is written.
    void loadFile(const std::string& name, std::ostream& stream) const override;

private:
    std::map<std::string, std::shared_ptr<const std::string>> files_; ///< Hard links share their bytes.
};

} // namespace nqi
