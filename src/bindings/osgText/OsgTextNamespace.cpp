/*
 * Hands the index the functions that declare the enumerations, fonts and texts of "osgText".
 */
#include "bindings/osgText/OsgTextNamespace.h"

#include "bindings/osgText/Declarations.h"

namespace nqlua {

void registerOsgTextNamespace(LibraryIndex& index)
{
    index.include<declareTextEnumerations, declareFonts, declareTexts>();
}

} // namespace nqlua
