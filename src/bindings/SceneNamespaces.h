#pragma once

namespace nqlua {

class LibraryIndex;

/// Adds the namespaces of the scene graph and of the viewer's extensions to it.
void registerSceneNamespaces(LibraryIndex& index);

} // namespace nqlua
