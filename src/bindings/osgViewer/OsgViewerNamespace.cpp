/*
 * Registers the osgViewer declarations by handing the six declaring functions to the index as
 * template arguments.
 */
#include "bindings/osgViewer/OsgViewerNamespace.h"

#include "bindings/osgViewer/Declarations.h"

namespace nqlua {

void registerOsgViewerNamespace(LibraryIndex& index)
{
    index.include<declareViewerConfigurations, declareViewerWindows, declareViewerViews, declareViewerClasses,
                  declareViewerHandlers, declareViewerScreenCapture>();
}

} // namespace nqlua
