#include "bindings/osg/OsgNamespace.h"

#include "bindings/osg/Declarations.h"

namespace nqlua {

void registerOsgNamespace(LibraryIndex& index)
{
    index.include<declareObjects>();
    index.include<declareVectors>();
}

} // namespace nqlua
