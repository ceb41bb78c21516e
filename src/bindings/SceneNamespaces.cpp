#include "bindings/SceneNamespaces.h"

#include "bindings/NQosgUtil/NQosgUtilNamespace.h"
#include "bindings/osg/OsgNamespace.h"

namespace nqlua {

void registerSceneNamespaces(LibraryIndex& index)
{
    registerOsgNamespace(index);
    registerNQosgUtilNamespace(index);
}

} // namespace nqlua
