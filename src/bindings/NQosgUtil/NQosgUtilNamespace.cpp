/*
 * Offers scripts node searches, insertion of a group above a node, a uniform-setting visitor and
 * image rotation. Searches pass straight to the C++ helpers, whereas operations that change the
 * graph or pixels go through shared binding helpers for children, sequences and memory charges.
 * Insertion does its checks before it relinks anything.
 */
#include "bindings/NQosgUtil/NQosgUtilNamespace.h"

#include "bindings/osg/ChargedData.h"
#include "bindings/osg/Children.h"
#include "bindings/osg/Conversions.h"
#include "bindings/osg/SequenceViews.h"
#include "lua/Declare.h"
#include "scene/shaders/ImageRotation.h"
#include "scene/shaders/SceneSearch.h"
#include "scene/shaders/UniformSetVisitor.h"

namespace nqlua {
namespace {

using NQosgUtil::ImageRotateAction;
using NQosgUtil::UniformSetVisitor;

/// Puts the group between the node and the node's parent at the index, where it has one.
void insertAbove(osg::Group& group, osg::Node& node, unsigned index)
{
    // This must be read before addChild, which makes the group a parent too. For a node without
    // parents and index 0, 0 < 0 fails and parent is null; read afterwards, 0 < 1 would pick the
    // group itself. A script's index of -1 becomes 4294967295 as a 32-bit unsigned, so it also
    // means no parent, and the node is simply added to the group.
    osg::Group* parent = index < node.getNumParents() ? node.getParent(index) : nullptr;
    // Otherwise replaceChild would put the group in the node's place inside itself, making a
    // cycle.
    require(parent != &group, "the group is the node's parent");
    // Both admissions precede the first relinking, so a refusal by either one comes while the
    // graph still has its old links.
    admitNewChild(group, &node);
    if (parent)
        admitChild(*parent, &group);

    // Holds the node until the function returns, whatever references the relinking takes and
    // drops.
    const osg::ref_ptr<osg::Node> kept = &node;
    addChild(group, &node);
    // The group takes over the node's place under this one parent; links from the node's other
    // parents stay as they are.
    if (parent)
        replaceChild(*parent, &node, &group);
}

/// The rotated pixels take the place of the image's own, in the sequences that show them too, and in its count.
void rotateInPlace(CallingScript script, osg::Image* image, ImageRotateAction action)
{
    // ownedPixelBytes is an argument, so it is evaluated before the inner lambda can rotate
    // anything and measures the old pixels. The image is dereferenced without a check here, which
    // relies on notNil in the declaration below.
    changePixels({image}, [&] {
        changeChargedPixels(script, *image, ownedPixelBytes(*image),
                            [&] { NQosgUtil::rotateImageInPlace(image, action); });
    });
}

void declareNQosgUtil(LibraryIndex& index)
{
    // clang-format off
    Functions(index, "NQosgUtil")
        .function("findNamedNode", [](const std::string& searchName, osg::Node* node) { return NQosgUtil::findNamedClassNode(searchName, node, ""); }, "searchName", "node")
        .function("findNamedClassNode", NQosgUtil::findNamedClassNode, "searchName", "node", "classname")
        .function("findSameNode", NQosgUtil::findSameNode, "searchNode", "currNode")
        .function("findTargetNode", NQosgUtil::findTargetNode, "baseName", "node")
        .function("findNamedNodeInCycledGraph", NQosgUtil::findNamedNodeInCycledGraph, "searchName", "node")
        .function("findModelViewMatrix", NQosgUtil::findModelViewMatrix, "cameraName", "node")
        .function<osg::Group*(osg::Group*, osg::Group*)>("findNearestCommonParent", NQosgUtil::findNearestCommonParent, "group", "tree")
        .function("insertNode", [](osg::Group& group, osg::Node& node) { insertAbove(group, node, 0); }, "group", "node")
        .function("insertNodeIndex", [](osg::Group& group, osg::Node& node, int index) { insertAbove(group, node, static_cast<unsigned>(index)); }, "group", "node", "index");

    Class<UniformSetVisitor, Bases<osg::NodeVisitor>>(index, "NQosgUtil.UniformSetVisitor")
        .constructor<>()
        .constructor<bool>("switchOnVBO");

    ScopedEnum<ImageRotateAction>(index, "NQosgUtil.ImageRotateAction")
        .value("CLOCKWISE_90", ImageRotateAction::CLOCKWISE_90)
        .value("CLOCKWISE_180", ImageRotateAction::CLOCKWISE_180)
        .value("COUNTER_CLOCKWISE_90", ImageRotateAction::COUNTER_CLOCKWISE_90);

    // rotateImage takes a const image and returns the result through chargedImage, which is given
    // the calling script; rotateImageInPlace changes the image it receives.
    Functions(index, "NQosgUtil")
        .function("rotateImage", [](CallingScript script, const osg::Image* image, ImageRotateAction action) { return chargedImage(script, NQosgUtil::rotateImage(image, action)); }, notNil("image"), "action")
        .function("rotateImageInPlace", rotateInPlace, notNil("image"), "action");
    // clang-format on
}

} // namespace

void registerNQosgUtilNamespace(LibraryIndex& index)
{
    index.include<declareNQosgUtil>();
}

} // namespace nqlua
