/*
 * Takes the pool's new blocks from malloc() and hands blocks back to free().
 */
#include "lua/BlockPool.h"

#include <cstdlib>
#include <utility>

namespace nqlua {

BlockPool::~BlockPool()
{
    // Each link lies in its own block, so it is read before the block is freed.
    for (Kept* first : kept_) {
        while (first)
            std::free(std::exchange(first, first->next));
    }
}

void* BlockPool::allocateNew(std::size_t kind)
{
    return std::malloc(kind * granule);
}

void BlockPool::freeBlock(void* block)
{
    std::free(block);
}

} // namespace nqlua
