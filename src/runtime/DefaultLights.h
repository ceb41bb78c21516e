#pragma once

namespace osg {
class Group;
}

namespace nqi {

/// Lights the scene below the group: light 0 shines from the eye along the view, and blending follows alpha.
/// The light's source becomes the group's first child.
void setupDefaultLights(osg::Group& group);

} // namespace nqi
