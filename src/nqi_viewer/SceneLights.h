#pragma once

#include <osg/Group>

namespace nqi {

/// Puts light 0, fixed to the eye, first into the group, switches lighting on there and blends by alpha.
void setupDefaultLights(osg::Group* group);

} // namespace nqi
