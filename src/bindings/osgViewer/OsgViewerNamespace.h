#pragma once

#include "lua/LibraryIndex.h"

namespace nqlua {

/// Viewers, their views, windows and configurations, the standard event handlers and screen capture.
void registerOsgViewerNamespace(LibraryIndex& index);

} // namespace nqlua
