#pragma once

#include "packages/PackReaders.h"

#include <osg/BoundingSphere>

namespace osg {
class Camera;
}

namespace nqi {

/// The pack reader of a single scene file (a model such as "model.osgt" or "model.fbx"): the model is read as the one
/// file of a package that is its folder, so of the kinds that a package may hold and through the same screen and
/// reading process, converted for the composed programs, and goes under the request's scene root; the request's
/// camera, where it has one, is turned to see all of it. Registered before main() for the extensions of the common
/// scene formats, so that the others are refused with a reason. Used on the thread that loads packages.
class SceneFileReader : public PackReader {
public:
    /// Files that the model names are read from the model's folder and those below it, never from elsewhere.
    void read(std::istream& stream, const ContentContext& context) override;
};

/// Places the camera on the +z side of the sphere, looking down -z, at the distance at which its field of view holds
/// all of the sphere, and fits its near and far planes to the sphere. A camera without a perspective projection gets
/// one with a vertical field of view of 30 degrees.
void lookAtWhole(osg::Camera& camera, const osg::BoundingSphere& sphere);

} // namespace nqi
