/*
 * Fills one library index with the namespaces of the scene graph. The index is borrowed by
 * reference and passed through twelve registration functions in turn, the osg libraries first and
 * the NQ extensions after them.
 */
#include "bindings/SceneNamespaces.h"

#include "bindings/NQosg/NQosgNamespace.h"
#include "bindings/NQosgAV/NQosgAVNamespace.h"
#include "bindings/NQosgAnimation/NQosgAnimationNamespace.h"
#include "bindings/NQosgGA/NQosgGANamespace.h"
#include "bindings/NQosgUtil/NQosgUtilNamespace.h"
#include "bindings/osg/OsgNamespace.h"
#include "bindings/osgAnimation/OsgAnimationNamespace.h"
#include "bindings/osgDB/OsgDBNamespace.h"
#include "bindings/osgGA/OsgGANamespace.h"
#include "bindings/osgParticle/OsgParticleNamespace.h"
#include "bindings/osgText/OsgTextNamespace.h"
#include "bindings/osgViewer/OsgViewerNamespace.h"

namespace nqlua {

void registerSceneNamespaces(LibraryIndex& index)
{
    // The calls run strictly in this order, and an exception from one of them leaves the later
    // namespaces unregistered.
    registerOsgNamespace(index);
    registerOsgDBNamespace(index);
    registerOsgGANamespace(index);
    registerOsgAnimationNamespace(index);
    registerOsgParticleNamespace(index);
    registerOsgTextNamespace(index);
    registerOsgViewerNamespace(index);
    registerNQosgNamespace(index);
    registerNQosgUtilNamespace(index);
    registerNQosgAVNamespace(index);
    registerNQosgAnimationNamespace(index);
    registerNQosgGANamespace(index);
}

} // namespace nqlua
