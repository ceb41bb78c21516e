/*
 * Declares OSG's grouping nodes (switches, levels of detail, billboards, clip, texgen, proxy,
 * sequence, occluder and light nodes) to the Lua library index. Several of these nodes keep a
 * second list beside their children, such as values, ranges, positions or file names, and the two
 * lists can differ in length. The helpers at the top therefore supply index bounds taken from the
 * list that is really read, or stand in for library calls that need the lists aligned or a state
 * set present. The declare functions bind scripts to those helpers where one exists and to the
 * library's own methods elsewhere, and declareGroups runs them all.
 */
#include "bindings/osg/Children.h"
#include "bindings/osg/Declarations.h"

#include <osg/Billboard>
#include <osg/ClipNode>
#include <osg/LOD>
#include <osg/LightSource>
#include <osg/OccluderNode>
#include <osg/ProxyNode>
#include <osg/Sequence>
#include <osg/Switch>
#include <osg/TexGenNode>

#include <algorithm>

namespace nqlua {
namespace {

using osg::Billboard;
using osg::ClipNode;
using osg::ConvexPlanarOccluder;
using osg::ConvexPlanarPolygon;
using osg::LOD;
using osg::Node;
using osg::OccluderNode;
using osg::ProxyNode;
using osg::Sequence;
using osg::Switch;
using osg::TexGenNode;

/// The length to which a script may grow a list that runs beside the children.
constexpr unsigned sideListLimit = 65536;

// Serves as the bound for setters that lengthen their list to reach the index. The group is
// ignored, so one function fits Switch, LOD and ProxyNode alike. Index 65535 is the highest within
// the bound, and without a limit one huge index would make the library allocate a list of that
// length.
unsigned sideListLimitOf(const osg::Group&)
{
    return sideListLimit;
}

/// The children that have a range. A child inserted through the group's own methods may have none.
unsigned rangedChildCountOf(const LOD& self)
{
    // Both lists bound the index: with 5 children and 3 ranges the result is 3, since reading a
    // fourth range would run past the list. With 5 children and 10 ranges, which setRange can
    // bring about, it is 5.
    return std::min(self.getNumChildren(), self.getNumRanges());
}

// Counts positions and not drawables, because getPosition and setPosition index the position list
// directly and neither of them lengthens it.
unsigned positionCountOf(const Billboard& self)
{
    return static_cast<unsigned>(self.getPositionList().size());
}

bool addSwitchChild(Switch& self, Node* child, bool value)
{
    // Through insertChild, which puts the value at the child's position even where the value list is the longer.
    if (!child)
        return false;
    admitNewChild(self, child);
    // The append position is the child count, not the length of the value list. With 3 children
    // and 5 values, child and value both go in at 3, and the two surplus values move up to 4 and
    // 5.
    return self.insertChild(self.getNumChildren(), child, value);
}

// Backs both insertChild forms of the switch; the shorter one passes the switch's default value
// for new children. Returns false for a nil child or when the library refuses the insertion.
bool insertSwitchChild(Switch& self, unsigned index, Node* child, bool value)
{
    // An index past the end means append, as it does in the library. The clamp must come before
    // both uses: with 3 children, 8 values and index 6, the child would land at 3 but its value at
    // 6, so the child would show by an older value.
    index = std::min(index, self.getNumChildren());
    admitNewChild(self, child, index);
    return child && self.insertChild(index, child, value);
}

void addLODChild(LOD& self, Node* child)
{
    admitNewChild(self, child);
    self.addChild(child);
}

// Lua numbers arrive as doubles while the library stores ranges as floats, so a limit read back
// may differ slightly from the one that was set.
void addLODChildInRange(LOD& self, Node* child, double min, double max)
{
    admitNewChild(self, child);
    self.addChild(child, static_cast<float>(min), static_cast<float>(max));
}

/// The library takes the plane's modes out of the node's state set, which a script may have removed.
bool removeClipPlane(ClipNode& self, unsigned planeNumber)
{
    // The number is a position in the node's plane list, not the GL number of the plane. In a box
    // created with base 2, the first plane has GL number 2 but is removed with 0. Checking here
    // also means that an index out of range leaves the state set untouched.
    if (planeNumber >= self.getNumClipPlanes())
        return false;
    if (self.getStateSet())
        return self.removeClipPlane(planeNumber);
    // A temporary state set gives the library something to take the modes out of.
    self.getOrCreateStateSet();
    const bool removed = self.removeClipPlane(planeNumber);
    // Puts the node back as the script left it, without a state set. The result is saved
    // beforehand because this must follow the removal.
    self.setStateSet(nullptr);
    return removed;
}

/// Through its position, so that a node whose state set a script has taken away is spared in the same way.
bool removeClipPlaneObject(ClipNode& self, osg::ClipPlane* plane)
{
    const ClipNode::ClipPlaneList& planes = self.getClipPlaneList();
    const auto found = std::ranges::find(planes, plane, &osg::ref_ptr<osg::ClipPlane>::get);
    // The iterator becomes an index before the removal, which erases from the same list and would
    // invalidate it. A plane that is not in the list gives false without any change to the node.
    return found != planes.end() && removeClipPlane(self, static_cast<unsigned>(found - planes.begin()));
}

// Ensures a state set before the library writes the modes of the new planes into it. Unlike in
// removeClipPlane, the state set stays on the node, since it now holds the modes that switch the
// planes on. The six planes are numbered upwards from the base, so base 2 gives 2 to 7.
void createClipBox(ClipNode& self, const osg::BoundingBoxf& bb, unsigned clipPlaneNumberBase)
{
    self.getOrCreateStateSet();
    self.createClipBox(bb, clipPlaneNumberBase);
}

// An index() call belongs to the method declared just before it. The setters by position use the
// fixed limit because the library lengthens the value list to reach them: setValue at 9 on an
// empty switch leaves ten values and no children.
void declareSwitch(LibraryIndex& index)
{
    // clang-format off
    Class<Switch, Bases<osg::Group>>(index, "osg.Switch")
        .constructor<>()
        .method("addChild", addSwitchChild, "node", "val")
        .method("insertChild", [](Switch& self, unsigned index, Node* node) { return insertSwitchChild(self, index, node, self.getNewChildDefaultValue()); }, "index", "node")
        .method("insertChild", insertSwitchChild, "index", "node", "val")
        .method("removeChildren", removeChildren, "pos", "count")
        .method("getChildValue", &Switch::getChildValue, "node")
        .method("setChildValue", &Switch::setChildValue, "node", "val")
        .method("getValue", &Switch::getValue, "index")
        .method("setValue", &Switch::setValue, "index", "val")
        .index(" index < 65536 ", sideListLimitOf)
        .method("setAllChildrenOff", &Switch::setAllChildrenOff)
        .method("setAllChildrenOn", &Switch::setAllChildrenOn)
        .method("setSingleChildOn", &Switch::setSingleChildOn, "pos")
        .index(" pos < 65536 ", sideListLimitOf);
    // clang-format on
}

void declareLOD(LibraryIndex& index)
{
    // clang-format off
    Enum<LOD::CenterMode>(index, "osg.LOD.CenterMode")
        .value("USE_BOUNDING_SPHERE_CENTER", LOD::USE_BOUNDING_SPHERE_CENTER)
        .value("USER_DEFINED_CENTER", LOD::USER_DEFINED_CENTER);

    Enum<LOD::RangeMode>(index, "osg.LOD.RangeMode")
        .value("DISTANCE_FROM_EYE_POINT", LOD::DISTANCE_FROM_EYE_POINT)
        .value("PIXEL_SIZE_ON_SCREEN", LOD::PIXEL_SIZE_ON_SCREEN);

    // Reading and writing ranges have different bounds. The getters accept only a child that has a
    // range, while setRange may go beyond the children, so a script can set ranges before it adds
    // the children they are for.
    Class<LOD, Bases<osg::Group>>(index, "osg.LOD")
        .constructor<>()
        .method("addChild", addLODChild, "node")
        .method("addChild", addLODChildInRange, "node", "min", "max")
        .method("getCenter", &LOD::getCenter)
        .method("setCenter", &LOD::setCenter, "center")
        .method("getCenterMode", &LOD::getCenterMode)
        .method("setCenterMode", &LOD::setCenterMode, "mode")
        .method("getMinRange", &LOD::getMinRange, "childNo")
        .index(" childNo < self->getNumChildren() ", rangedChildCountOf)
        .method("getMaxRange", &LOD::getMaxRange, "childNo")
        .index(" childNo < self->getNumChildren() ", rangedChildCountOf)
        .method("setRange", &LOD::setRange, "childNo", "min", "max")
        .index(" childNo < 65536 ", sideListLimitOf)
        .method("getRadius", &LOD::getRadius)
        .method("setRadius", &LOD::setRadius, "radius")
        .method("getRangeMode", &LOD::getRangeMode)
        .method("setRangeMode", &LOD::setRangeMode, "mode");
    // clang-format on
}

void declareBillboard(LibraryIndex& index)
{
    // clang-format off
    Enum<Billboard::Mode>(index, "osg.Billboard.Mode")
        .value("POINT_ROT_EYE", Billboard::POINT_ROT_EYE)
        .value("POINT_ROT_WORLD", Billboard::POINT_ROT_WORLD)
        .value("AXIAL_ROT", Billboard::AXIAL_ROT);

    // The lambda for getPosition returns by value, so a script gets a copy and must call
    // setPosition to move a drawable.
    Class<Billboard, Bases<osg::Geode>>(index, "osg.Billboard")
        .constructor<>()
        .method("getAxis", &Billboard::getAxis)
        .method("setAxis", &Billboard::setAxis, "axis")
        .method("getMode", &Billboard::getMode)
        .method("setMode", &Billboard::setMode, "mode")
        .method("getNormal", &Billboard::getNormal)
        .method("setNormal", &Billboard::setNormal, "norm")
        .method("getPosition", [](const Billboard& self, unsigned i) { return self.getPosition(i); }, "i")
        .index(" i < self->getPositionList().size() ", positionCountOf)
        .method("setPosition", &Billboard::setPosition, "i", "pos")
        .index(" i < self->getPositionList().size() ", positionCountOf);
    // clang-format on
}

void declareClipAndTexGenNodes(LibraryIndex& index)
{
    // clang-format off
    Enum<ClipNode::ReferenceFrame>(index, "osg.ClipNode.ReferenceFrame")
        .value("RELATIVE_RF", ClipNode::RELATIVE_RF)
        .value("ABSOLUTE_RF", ClipNode::ABSOLUTE_RF);

    Class<ClipNode, Bases<osg::Group>>(index, "osg.ClipNode")
        .constructor<>()
        .method("createClipBox", createClipBox, "bb", "clipPlaneNumberBase")
        .method("createClipBox", [](ClipNode& self, const osg::BoundingBoxf& bb) { createClipBox(self, bb, 0); }, "bb")
        .method("addClipPlane", &ClipNode::addClipPlane, "plane")
        .method("getClipPlane", overload<unsigned>(&ClipNode::getClipPlane), "plane_no")
        .index(" plane_no < self->getNumClipPlanes() ", &ClipNode::getNumClipPlanes)
        .method("getNumClipPlanes", &ClipNode::getNumClipPlanes)
        .method("removeClipPlane", removeClipPlane, "plane_no")
        .method("removeClipPlane", removeClipPlaneObject, "plane")
        .method("getReferenceFrame", &ClipNode::getReferenceFrame)
        .method("setReferenceFrame", &ClipNode::setReferenceFrame, "rf");

    Enum<TexGenNode::ReferenceFrame>(index, "osg.TexGenNode.ReferenceFrame")
        .value("RELATIVE_RF", TexGenNode::RELATIVE_RF)
        .value("ABSOLUTE_RF", TexGenNode::ABSOLUTE_RF);

    Class<TexGenNode, Bases<osg::Group>>(index, "osg.TexGenNode")
        .constructor<>()
        .constructor<osg::TexGen*>(notNil("texgen")) // As for setTexGen.
        .method("getReferenceFrame", &TexGenNode::getReferenceFrame)
        .method("setReferenceFrame", &TexGenNode::setReferenceFrame, "ref")
        .method("getTexGen", overload<>(&TexGenNode::getTexGen))
        .method("setTexGen", &TexGenNode::setTexGen, notNil("texgen")) // Drawing reads the texgen unchecked.
        .method("getTextureUnit", &TexGenNode::getTextureUnit)
        .method("setTextureUnit", &TexGenNode::setTextureUnit, "unit");
    // clang-format on
}

void declareProxyNode(LibraryIndex& index)
{
    // clang-format off
    Enum<ProxyNode::CenterMode>(index, "osg.ProxyNode.CenterMode")
        .value("USE_BOUNDING_SPHERE_CENTER", ProxyNode::USE_BOUNDING_SPHERE_CENTER)
        .value("USER_DEFINED_CENTER", ProxyNode::USER_DEFINED_CENTER)
        .value("UNION_OF_BOUNDING_SPHERE_AND_USER_DEFINED", ProxyNode::UNION_OF_BOUNDING_SPHERE_AND_USER_DEFINED);

    Enum<ProxyNode::LoadingExternalReferenceMode>(index, "osg.ProxyNode.LoadingExternalReferenceMode")
        .value("LOAD_IMMEDIATELY", ProxyNode::LOAD_IMMEDIATELY)
        .value("DEFER_LOADING_TO_DATABASE_PAGER", ProxyNode::DEFER_LOADING_TO_DATABASE_PAGER)
        .value("NO_AUTOMATIC_LOADING", ProxyNode::NO_AUTOMATIC_LOADING);

    // File names are bounded by their own list and not by the children, which may not be loaded
    // yet. Setting name 4 on an empty node lengthens the list to five, after which getFileName
    // accepts 0 to 4.
    Class<ProxyNode, Bases<osg::Group>>(index, "osg.ProxyNode")
        .constructor<>()
        .method("computeBound", &ProxyNode::computeBound)
        .method("getCenter", &ProxyNode::getCenter)
        .method("setCenter", &ProxyNode::setCenter, "center")
        .method("getCenterMode", &ProxyNode::getCenterMode)
        .method("setCenterMode", &ProxyNode::setCenterMode, "mode")
        .method("getDatabaseOptions", [](ProxyNode& self) { return self.getDatabaseOptions(); })
        .method("setDatabaseOptions", &ProxyNode::setDatabaseOptions, "options")
        .method("getDatabasePath", &ProxyNode::getDatabasePath)
        .method("setDatabasePath", &ProxyNode::setDatabasePath, "path")
        .method("getFileName", &ProxyNode::getFileName, "childNo")
        .index(" childNo < self->getNumFileNames() ", &ProxyNode::getNumFileNames)
        .method("setFileName", &ProxyNode::setFileName, "childNo", "path")
        .index(" childNo < 65536 ", sideListLimitOf)
        .method("getNumFileNames", &ProxyNode::getNumFileNames)
        .method("getLoadingExternalReferenceMode", &ProxyNode::getLoadingExternalReferenceMode)
        .method("setLoadingExternalReferenceMode", &ProxyNode::setLoadingExternalReferenceMode, "mode")
        .method("getRadius", &ProxyNode::getRadius)
        .method("setRadius", &ProxyNode::setRadius, "radius");
    // clang-format on
}

void declareSequence(LibraryIndex& index)
{
    // clang-format off
    Enum<Sequence::LoopMode>(index, "osg.Sequence.LoopMode")
        .value("LOOP", Sequence::LOOP)
        .value("SWING", Sequence::SWING);

    Enum<Sequence::SequenceMode>(index, "osg.Sequence.SequenceMode")
        .value("START", Sequence::START)
        .value("STOP", Sequence::STOP)
        .value("PAUSE", Sequence::PAUSE)
        .value("RESUME", Sequence::RESUME);

    // A mode that is set is not always the mode that is read back: RESUME after PAUSE makes
    // getMode report START.
    Class<Sequence, Bases<osg::Group>>(index, "osg.Sequence")
        .constructor<>()
        .method("getLoopMode", &Sequence::getLoopMode)
        .method("setLoopMode", &Sequence::setLoopMode, "mode")
        .method("getMode", &Sequence::getMode)
        .method("setMode", &Sequence::setMode, "mode")
        .method("getSpeed", &Sequence::getSpeed)
        .method("setSpeed", &Sequence::setSpeed, "speed");
    // clang-format on
}

// A script builds a polygon point by point and then hands it to an occluder, as its outline or as
// a hole. The occluder keeps a copy, so points added to the polygon afterwards do not reach it.
void declareOccluders(LibraryIndex& index)
{
    // clang-format off
    Class<ConvexPlanarPolygon>(index, "osg.ConvexPlanarPolygon")
        .constructor<>()
        .method("add", &ConvexPlanarPolygon::add, "point");

    Class<ConvexPlanarOccluder, Bases<osg::Object>>(index, "osg.ConvexPlanarOccluder")
        .constructor<>()
        .method("addHole", &ConvexPlanarOccluder::addHole, "hole")
        .method("setOccluder", &ConvexPlanarOccluder::setOccluder, "polygon");

    Class<OccluderNode, Bases<osg::Group>>(index, "osg.OccluderNode")
        .constructor<>()
        .method("getOccluder", overload<>(&OccluderNode::getOccluder))
        .method("setOccluder", &OccluderNode::setOccluder, "occluder");
    // clang-format on
}

} // namespace

// The only function here visible outside the file. It declares LightSource itself, with a getter
// for the light and no constructor, so this declaration gives scripts no way to create one.
void declareGroups(LibraryIndex& index)
{
    declareSwitch(index);
    declareLOD(index);
    declareBillboard(index);
    declareClipAndTexGenNodes(index);
    declareProxyNode(index);
    declareSequence(index);
    declareOccluders(index);

    // clang-format off
    Class<osg::LightSource, Bases<osg::Group>>(index, "osg.LightSource")
        .method("getLight", overload<>(&osg::LightSource::getLight));
    // clang-format on
}

} // namespace nqlua
