#include "bindings/SceneNamespaces.h"

#include "bindings/osg/OsgNamespace.h"

namespace nqlua {

void registerSceneNamespaces(LibraryIndex& index)
{
    registerOsgNamespace(index);
}

} // namespace nqlua
