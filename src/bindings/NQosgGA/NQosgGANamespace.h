#pragma once

namespace nqlua {

class LibraryIndex;

/// Adds "NQosgGA": the pick handler and its observers written in Lua.
void registerNQosgGANamespace(LibraryIndex& index);

} // namespace nqlua
