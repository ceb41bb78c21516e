#pragma once

namespace nqlua {

class LibraryIndex;

/// Adds "osgAnimation": animations and the library's basic animation manager, which scripts receive with models.
void registerOsgAnimationNamespace(LibraryIndex& index);

} // namespace nqlua
