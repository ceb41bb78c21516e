#pragma once

#include "bindings/osgGA/Conversions.h"
#include "lua/Declare.h"

// The declarations of "osgGA", each in the file of its subject.

namespace nqlua {

void declareEvents(LibraryIndex& index);
void declareHandlers(LibraryIndex& index);
void declareEventQueue(LibraryIndex& index);
void declareManipulators(LibraryIndex& index);

} // namespace nqlua
