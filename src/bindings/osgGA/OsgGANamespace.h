#pragma once

namespace nqlua {

class LibraryIndex;

/// Adds "osgGA": input events, event queues, handlers written in Lua and camera manipulators.
void registerOsgGANamespace(LibraryIndex& index);

} // namespace nqlua
