#pragma once

#include "lua/Convert.h"

namespace nqxml {
class Writer;
}

namespace nqlua {

class LibraryIndex;

/// Lua owns a writer; the writer keeps the stream that it writes to.
template <>
struct Storage<nqxml::Writer> : Shared {
};

/// Declares "nqxml.Writer", a type that scripts receive from functions that make writers and cannot name.
void declareXmlWriter(LibraryIndex& index);

} // namespace nqlua
