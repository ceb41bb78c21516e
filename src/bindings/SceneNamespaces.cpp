#include "bindings/SceneNamespaces.h"

#include "bindings/NQosgGA/NQosgGANamespace.h"
#include "bindings/NQosgUtil/NQosgUtilNamespace.h"
#include "bindings/osg/OsgNamespace.h"
#include "bindings/osgGA/OsgGANamespace.h"

namespace nqlua {

void registerSceneNamespaces(LibraryIndex& index)
{
    registerOsgNamespace(index);
    registerOsgGANamespace(index);
    registerNQosgUtilNamespace(index);
    registerNQosgGANamespace(index);
}

} // namespace nqlua
