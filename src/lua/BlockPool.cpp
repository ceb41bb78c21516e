#include "lua/BlockPool.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace nqlua {

BlockPool::~BlockPool()
{
    for (Kept* first : kept_) {
        while (first)
            std::free(std::exchange(first, first->next));
    }
}

void* BlockPool::take(std::size_t size)
{
    const std::size_t kind = classOf(size);
    if (Kept* block = kept_[kind]) {
        kept_[kind] = block->next;
        keptBytes_ -= kind * granule;
        return block;
    }
    return std::malloc(kind * granule);
}

void BlockPool::give(void* block, std::size_t size)
{
    const std::size_t kind = classOf(size);
    if (keptBytes_ + kind * granule > mostKept) {
        std::free(block);
        return;
    }
    kept_[kind] = new (block) Kept{kept_[kind]};
    keptBytes_ += kind * granule;
}

} // namespace nqlua
