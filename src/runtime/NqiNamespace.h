#pragma once

namespace nqlua {
class LibraryIndex;
}

namespace nqi {

/// Adds the "nqi" namespace, the interface of the content runtime to the scripts of a package.
void registerNqiNamespace(nqlua::LibraryIndex& index);

} // namespace nqi
