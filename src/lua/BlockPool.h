#pragma once

#include <array>
#include <cstddef>
#include <new>

namespace nqlua {

/// The small blocks that one Lua state has freed, kept for its next allocations of the same size. The collector frees,
/// and the program and the scripts allocate, blocks of a few sizes over and over (such as the userdata of the objects
/// that every callback is passed), which the pool serves without a call into malloc. One thread at a time may use it.
class BlockPool {
public:
    /// Blocks of up to this many bytes are pooled, by their size rounded up to a granule.
    static constexpr std::size_t largestBlock = 256;
    /// The most bytes that the pool keeps: blocks given back past it go to free(), as all that it keeps does at its end.
    static constexpr std::size_t mostKept = std::size_t{1} << 20;

    BlockPool() = default;
    ~BlockPool();

    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    /// Under the address sanitizer every block goes to malloc() and free(), which then see each use after its end.
    static bool pools(std::size_t size) { return !addressSanitizer && size <= largestBlock; }

    /// Whether a pooled block made for one size holds the other.
    static bool holdsBoth(std::size_t size, std::size_t other)
    {
        return pools(size) && pools(other) && classOf(size) == classOf(other);
    }

    /// A block for a pooled size: a kept one, or a new one from malloc(); null where malloc() has none. Inline, as the
    /// state's allocator takes one for almost every value that it makes.
    void* take(std::size_t size)
    {
        const std::size_t kind = classOf(size);
        if (Kept* block = kept_[kind]) [[likely]] {
            kept_[kind] = block->next;
            keptBytes_ -= kind * granule;
            return block;
        }
        return allocateNew(kind);
    }

    /// Keeps or frees a block that take() gave for the size.
    void give(void* block, std::size_t size)
    {
        const std::size_t kind = classOf(size);
        if (keptBytes_ + kind * granule > mostKept) [[unlikely]] {
            freeBlock(block);
            return;
        }
        kept_[kind] = new (block) Kept{kept_[kind]};
        keptBytes_ += kind * granule;
    }

private:
    static constexpr std::size_t granule = 16;
#if defined(__SANITIZE_ADDRESS__)
    static constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    static constexpr bool addressSanitizer = true;
#else
    static constexpr bool addressSanitizer = false;
#endif
#else
    static constexpr bool addressSanitizer = false;
#endif

    static std::size_t classOf(std::size_t size) { return (size + granule - 1) / granule; }

    static void* allocateNew(std::size_t kind);
    static void freeBlock(void* block);

    struct Kept {
        Kept* next;
    };

    std::array<Kept*, largestBlock / granule + 1> kept_{}; ///< By class, each a list of the blocks given back.
    std::size_t keptBytes_ = 0;
};

} // namespace nqlua
