#pragma once

namespace nqlua {

class LibraryIndex;

/// Adds "osg", "osgfx" and "GLenum".
void registerOsgNamespace(LibraryIndex& index);

} // namespace nqlua
