#pragma once

namespace nqlua {

class LibraryIndex;

/// Adds "osgDB": reading and writing scene files and images, reader options, the registry and the database pager.
void registerOsgDBNamespace(LibraryIndex& index);

} // namespace nqlua
