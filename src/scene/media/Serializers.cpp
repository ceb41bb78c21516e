// Lets the library's own scene formats hold the classes of NQosgAnimation.

#include "scene/media/AnimationManager.h"
#include "scene/media/Skinning.h"

// The manager's osg::Object is a virtual base.
#define OBJECT_CAST dynamic_cast
#include <osgDB/ObjectWrapper>

namespace {
namespace manager {

REGISTER_OBJECT_WRAPPER(NQosgAnimation_AnimationManager, new NQosgAnimation::AnimationManager,
                        NQosgAnimation::AnimationManager,
                        "osg::Object osg::Callback osg::NodeCallback osgAnimation::AnimationManagerBase "
                        "NQosgAnimation::AnimationManager")
{
    BEGIN_ENUM_SERIALIZER(TimeMode, TimeMode::SIMULATION);
    ADD_ENUM_VALUE(TimeMode::SIMULATION);
    ADD_ENUM_VALUE(TimeMode::INSTANCE_TIMER);
    END_ENUM_SERIALIZER();
}

} // namespace manager

namespace geometry {

REGISTER_OBJECT_WRAPPER(NQosgAnimation_RigGeometryGPU, new NQosgAnimation::RigGeometryGPU,
                        NQosgAnimation::RigGeometryGPU,
                        "osg::Object osg::Node osg::Drawable osg::Geometry osgAnimation::RigGeometry "
                        "NQosgAnimation::RigGeometryGPU")
{
    // The file version from which a drawable is written as a node.
    UPDATE_TO_VERSION_SCOPED(154);
    ADDED_ASSOCIATE("osg::Node");
}

} // namespace geometry

namespace transform {

// The library writes a rig geometry's transform with it, and what it reads replaces the constructor's.
const osgDB::RegisterWrapperProxy wrapper([]() -> osg::Object* { return new NQosgAnimation::RigTransformGPU; },
                                          "NQosgAnimation::RigTransformGPU",
                                          "osg::Object NQosgAnimation::RigTransformGPU", nullptr);

} // namespace transform
} // namespace
