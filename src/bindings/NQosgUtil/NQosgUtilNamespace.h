#pragma once

namespace nqlua {

class LibraryIndex;

/// Adds "NQosgUtil": searches of a scene graph, groups put above nodes, and the conversion for the composed programs.
void registerNQosgUtilNamespace(LibraryIndex& index);

} // namespace nqlua
