#include "Entries.h"

/// The target's entry is given by the build as NQ_FUZZ_ENTRY.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::NQ_FUZZ_ENTRY({data, size});
    return 0;
}
