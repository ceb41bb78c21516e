#include "Entries.h"
#include "foundation/Exception.h"
#include "packages/ContentVerifier.h"
#include "packages/NQAArchive.h"
#include "packages/PackageInfo.h"

#include <sstream>

namespace fuzz {

namespace {

/// Smaller than the reader's own limit, which is far more memory than a fuzzer has.
constexpr std::uint64_t payloadLimit = 64 << 20;

class Source : public nqi::ByteSource {
public:
    explicit Source(Bytes bytes) : rest_(bytes) {}

    /// Small blocks, so that the stages meet the ends of blocks at many places.
    Block next() override
    {
        const Block block = rest_.first(std::min<std::size_t>(rest_.size(), 4096));
        rest_ = rest_.subspan(block.size());
        return block;
    }

private:
    Bytes rest_;
};

} // namespace

bool readContainer(Bytes bytes)
{
    if (bytes.empty())
        return false;
    try {
        nqi::ArchivePtr archive;
        if (bytes[0] % 2 == 0) {
            std::istringstream stream(std::string(bytes.begin() + 1, bytes.end()));
            archive = new nqi::NQAArchive(stream);
        } else {
            Source source(bytes.subspan(1));
            archive = new nqi::TGZArchive(source, payloadLimit);
        }
        for (const std::string& name : archive->getFilesList())
            archive->loadFileToString(name);
        nqi::NQIContentVerifier(nqi::PackageInfo::read(*archive).version).verify(*archive);
        return true;
    } catch (const nqi::Exception&) {
        return false;
    }
}

} // namespace fuzz
