/*
 * Names the functions that declare osgGA, with the event handlers listed ahead of the manipulators
 * derived from them.
 */
#include "bindings/osgGA/OsgGANamespace.h"

#include "bindings/osgGA/Declarations.h"

namespace nqlua {

void registerOsgGANamespace(LibraryIndex& index)
{
    index.include<declareEvents, declareHandlers, declareEventQueue, declareManipulators>();
}

} // namespace nqlua
