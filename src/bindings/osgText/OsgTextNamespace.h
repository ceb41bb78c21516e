#pragma once

#include "lua/LibraryIndex.h"

namespace nqlua {

/// Fonts, 2D and 3D text, and the functions that find and read font files.
void registerOsgTextNamespace(LibraryIndex& index);

} // namespace nqlua
