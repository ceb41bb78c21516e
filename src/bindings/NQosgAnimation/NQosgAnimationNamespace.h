#pragma once

namespace nqlua {

class LibraryIndex;

/// Adds "NQosgAnimation": the viewer's animation manager, its observers written in Lua, and skinning in the shader.
void registerNQosgAnimationNamespace(LibraryIndex& index);

} // namespace nqlua
