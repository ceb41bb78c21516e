#include "lua/Error.h"

namespace nqlua {

void failPrecondition(const char* condition)
{
    throw PreconditionFailed(condition);
}

} // namespace nqlua
