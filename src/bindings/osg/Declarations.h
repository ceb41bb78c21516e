#pragma once

#include "bindings/osg/Conversions.h"
#include "lua/Declare.h"

// The declarations of "osg", "osgfx" and "GLenum", each in the file of its subject.

namespace nqlua {

void declareObjects(LibraryIndex& index);
void declareVectors(LibraryIndex& index);

} // namespace nqlua
