#pragma once

#include "lua/Convert.h"

#include <ios>

namespace nqlua {

class LibraryIndex;

/// A function that keeps a script's stream takes it as a `std::shared_ptr`.
template <std::derived_from<std::ios_base> Stream>
struct Storage<Stream> : Shared {
};

/// The binary streams with which scripts move bytes between the archive and the readers of media and fonts.
void registerStdNamespace(LibraryIndex& index);

} // namespace nqlua
