#pragma once

#include "bindings/osgGA/Conversions.h"
#include "lua/Declare.h"

// The declarations of "osgViewer", each in the file of its subject.

namespace nqlua {

void declareViewerConfigurations(LibraryIndex& index);
void declareViewerWindows(LibraryIndex& index);
void declareViewerViews(LibraryIndex& index);
void declareViewerClasses(LibraryIndex& index);
void declareViewerHandlers(LibraryIndex& index);
void declareViewerScreenCapture(LibraryIndex& index);

} // namespace nqlua
