#pragma once

namespace nqlua {

class LibraryIndex;

/// Adds "NQosg": the parts of composed programs that scripts set up, and the names of texture kinds and blend modes.
void registerNQosgNamespace(LibraryIndex& index);

} // namespace nqlua
