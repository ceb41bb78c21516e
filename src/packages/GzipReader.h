#pragma once

#include "packages/ByteSource.h"

#include <zlib.h>

#include <vector>

namespace nqi {

/// Inflates gzip data, checking its CRC and length; throws ArchiveException.
///
/// libarchive's own gzip filter checks neither, and they are all that shows that a container's payload was altered.
class GzipReader : public ByteSource {
public:
    explicit GzipReader(ByteSource& source);
    ~GzipReader() override;

    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    Block next() override;

private:
    bool refill();
    bool startNextMember();
    void inflateSome();

    ByteSource& source_;
    z_stream stream_{};
    bool memberEnded_ = false;
    std::vector<std::uint8_t> block_;
};

} // namespace nqi
