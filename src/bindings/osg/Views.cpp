/*
 * Makes osg::View, its slaves and its lighting modes available to scripts. Slaves cross by value:
 * findSlaveForCamera and getSlave hand out copies, which share the camera with the view's own
 * slave but have their own offsets. The small functions ahead of declareViews check a condition
 * that OSG leaves to its caller and then forward to the member of the same name.
 */
#include "bindings/osg/Declarations.h"

#include <osg/View>

namespace nqlua {
namespace {

using osg::Camera;
using osg::Matrixd;
using osg::View;
using Slave = View::Slave;

/// A copy of the slave that uses the camera; none where no slave does.
std::optional<Slave> findSlaveForCamera(View& self, Camera* camera)
{
    // OSG returns a pointer into the view's own list of slaves, which adding or removing a slave
    // can invalidate. Copying at once gives the script a value that outlives such changes.
    const Slave* slave = self.findSlaveForCamera(camera);
    return slave ? std::optional(*slave) : std::nullopt;
}

// Serves as the bound for getSlave, whose OSG counterpart indexes the list unchecked. With two
// slaves the positions 0 and 1 are in range and 2 is not.
unsigned slaveCountOf(const View& self)
{
    return self.getNumSlaves();
}

/// A slave without a camera has nothing to update.
void updateSlave(Slave& self, View& view)
{
    // OSG's update dereferences the camera. A slave built from useMastersSceneData alone has none,
    // so a script can easily get here with a null one.
    if (self._camera.valid())
        self.updateSlave(view);
}

// Needs the same camera check as updateSlave, because a script can call it directly. It skips the
// slave's own update callback, which updateSlave would prefer.
void updateSlaveImplementation(Slave& self, View& view)
{
    if (self._camera.valid())
        self.updateSlaveImplementation(view);
}

void take(View& self, View& rhs)
{
    // OSG copies the camera, light and slaves of rhs and then clears them in rhs. A view that took
    // from itself would therefore end up empty.
    if (&rhs != &self)
        self.take(rhs);
}

} // namespace

void declareViews(LibraryIndex& index)
{
    // clang-format off
    Enum<View::LightingMode>(index, "osg.View.LightingMode")
        .value("NO_LIGHT", View::NO_LIGHT)
        .value("HEADLIGHT", View::HEADLIGHT)
        .value("SKY_LIGHT", View::SKY_LIGHT);

    Class<Slave>(index, "osg.View.Slave")
        .constructor<bool>("useMastersSceneData")
        .factory([](Camera* camera, const Matrixd& projOffset, const Matrixd& viewOffset, bool useMastersSceneData) { return Slave(camera, projOffset, viewOffset, useMastersSceneData); }, "camera", "projOffset", "viewOffset", "useMastersSceneData")
        .method("updateSlave", updateSlave, "view")
        .method("updateSlaveImplementation", updateSlaveImplementation, "view");

    // addSlave and setCamera accept the camera by reference and pass on its address, so OSG gets
    // no null camera from them. findSlaveForCamera keeps a pointer parameter, since its result
    // already has a way to say that nothing was found. removeSlave needs no bound of its own: OSG
    // returns false for a position past the end.
    Class<View, Bases<osg::Object>>(index, "osg.View")
        .constructor<>()
        .method("addSlave", [](View& self, Camera& camera, bool useMastersSceneData) { return self.addSlave(&camera, useMastersSceneData); }, "camera", "useMastersSceneData")
        .method("addSlave", [](View& self, Camera& camera, const Matrixd& projOffset, const Matrixd& viewOffset, bool useMastersSceneData) { return self.addSlave(&camera, projOffset, viewOffset, useMastersSceneData); }, "camera", "projOffset", "viewOffset", "useMastersSceneData")
        .method("findSlaveForCamera", findSlaveForCamera, "camera").listed<Slave>()
        .method("findSlaveIndexForCamera", &View::findSlaveIndexForCamera, "camera")
        .method("getCamera", overload<>(&View::getCamera))
        .method("setCamera", [](View& self, Camera& camera) { self.setCamera(&camera); }, "camera")
        .method("getLight", overload<>(&View::getLight))
        .method("setLight", &View::setLight, "light")
        .method("getLightingMode", &View::getLightingMode)
        .method("setLightingMode", &View::setLightingMode, "lm")
        .method("getNumSlaves", &View::getNumSlaves)
        .method("getSlave", [](const View& self, unsigned pos) { return self.getSlave(pos); }, "pos")
        .index(" pos < self->getNumSlaves() ", slaveCountOf)
        .method("removeSlave", &View::removeSlave, "pos")
        .method("take", take, "rhs")
        .method("updateSlaves", &View::updateSlaves);
    // clang-format on
}

} // namespace nqlua
