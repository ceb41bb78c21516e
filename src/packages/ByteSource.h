#pragma once

#include <cstdint>
#include <span>

namespace nqi {

/// One stage of decoding a container. The stages hand on small blocks, so only the unpacked files take up memory.
class ByteSource {
public:
    using Block = std::span<const std::uint8_t>;

    /// Small enough for the blocks of all stages to stay in the processor's cache.
    static constexpr std::size_t blockSize = 64 * 1024;

    virtual ~ByteSource() = default;

    /// The next bytes, valid until the next call; empty at the end and from then on. Damage throws Exception, but may
    /// show only at the end.
    virtual Block next() = 0;
};

} // namespace nqi
