#pragma once

namespace nqlua {

class LibraryIndex;

/// Adds the types of "osgUtil" that scripts receive, from a pick handler, and cannot name: there is no "osgUtil".
void declareIntersectionVisitor(LibraryIndex& index);

} // namespace nqlua
