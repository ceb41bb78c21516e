/*
 * Turns the model tree of a parsed FBX document into an OSG node tree. readFbxNodeTree recurses
 * depth first: it classifies a model by its attribute, converts its materials, reads its children,
 * and then makes the group, transform, bone, mesh, camera or light that holds them. The static
 * placement comes from computeLocalMatrix, while fillUpdateCallback splits the same product into
 * stacked elements for nodes that move. The FbxSceneReader passed down carries the shared state,
 * such as the recursion depth, the bone map, the skeleton map and the bind matrices that meshes
 * add.
 */
#include "plugins/fbx/FbxSceneReader.h"
#include "plugins/fbx/format/Geometry.h"

#include <osg/MatrixTransform>
#include <osg/Notify>
#include <osgAnimation/Bone>
#include <osgAnimation/StackedMatrixElement>
#include <osgAnimation/StackedQuaternionElement>
#include <osgAnimation/StackedRotateAxisElement>
#include <osgAnimation/StackedScaleElement>
#include <osgAnimation/StackedTranslateElement>
#include <osgAnimation/UpdateBone>
#include <osgAnimation/UpdateMatrixTransform>

namespace pluginfbx {
namespace {

/// Models nested deeper than this make the file unreadable rather than the reader's stack overflow.
constexpr int MAX_NODE_DEPTH = 512;
// Orders 0 to 5 are Euler sequences; under this one rotationToQuat takes the three numbers as a
// direction instead of three angles.
constexpr int ROTATION_ORDER_SPHERIC = 6;

// A curve node counts only when it hangs in an animation layer that itself belongs to a stack; a
// detached one leaves the property static. With a channel, a curve must also be linked for that
// component, so a rotation animated about X alone is true for "X" and false for "Y".
bool isPropertyAnimated(const FbxNode& node, std::string_view property, std::string_view channel = {})
{
    for (const fbxfile::Link& link : node.sources) {
        if (link.property != property || link.object->kind != "AnimationCurveNode")
            continue;
        const fbxfile::Object* layer = link.object->destinationOf("AnimationLayer");
        if (!layer || !layer->destinationOf("AnimationStack"))
            continue;
        if (channel.empty())
            return true;
        // Curves hang on the curve node under names such as "d|X" for the X component.
        const std::string curveProperty = "d|" + std::string(channel);
        if (link.object->sourceAt(curveProperty, "AnimationCurve"))
            return true;
    }
    return false;
}

// Gives the axis indices in the order in which they act on a point, matching the sequences in
// rotationToQuat: order 1 gives {0, 2, 1}, which is X, then Z, then Y. Values outside 1 to 5 take
// the X, Y, Z row, so the table index stays in range.
void rotationAxisOrder(int rotationOrder, int order[3])
{
    static constexpr int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    const int row = rotationOrder >= 1 && rotationOrder <= 5 ? rotationOrder : 0;
    for (int i = 0; i < 3; ++i)
        order[i] = orders[row][i];
}

bool quaternionInterpolation(const FbxNode& node)
{
    return node.has("QuaternionInterpolate") && node.integer("QuaternionInterpolate") != 0;
}

/// The stacked elements of an animated transform; the static parts between animated ones are merged into
/// matrices.
class StackBuilder {
public:
    explicit StackBuilder(osgAnimation::StackedTransform& stack) : stack_(stack) {}

    // An identity matrix adds no element, so runs without a static part leave nothing in the
    // stack. The reset lets the next static run start afresh.
    void flush()
    {
        if (!matrix_.isIdentity())
            stack_.push_back(new osgAnimation::StackedMatrixElement(matrix_));
        matrix_.makeIdentity();
    }

    void push(osgAnimation::StackedTransformElement* element)
    {
        // The static parts gathered so far lie outside this element, so they must enter the stack
        // before it; swapping the two lines would change the order of the product.
        flush();
        stack_.push_back(element);
    }

    // The reference stays valid across flush and push, which reset the matrix in place.
    osg::Matrixd& matrix() { return matrix_; }

private:
    osgAnimation::StackedTransform& stack_;
    osg::Matrixd matrix_;
};

// Builds the product from the outermost factor inwards: translation, rotation offset and pivot,
// pre-rotation, rotation, post-rotation, scaling offset and pivots, scale, and the scaling pivot
// back. Each factor is either pre-multiplied into the running matrix or pushed as an element that
// animation can drive. With only the rotation animated, the stack holds one matrix for everything
// before it, the rotation elements, and one matrix for the rest. The result must agree with
// computeLocalMatrix, or a node would jump when its callback first runs.
void fillUpdateCallback(osgAnimation::StackedTransform& stack, const FbxNode& node)
{
    StackBuilder builder(stack);
    osg::Matrixd& s = builder.matrix();
    const osg::Vec3d translation = vectorProperty(node, "Lcl Translation");
    // Animation channels are linked to stacked elements by name, so "translate", "quaternion",
    // "rotateX" and its siblings, and "scale" are part of the contract with the animation data.
    if (isPropertyAnimated(node, "Lcl Translation"))
        builder.push(new osgAnimation::StackedTranslateElement("translate", osg::Vec3(translation)));
    else
        s.preMultTranslate(translation);

    const osg::Vec3d rotationPivot = vectorProperty(node, "RotationPivot");
    const osg::Vec3d scalingPivot = vectorProperty(node, "ScalingPivot");
    s.preMultTranslate(rotationPivot + vectorProperty(node, "RotationOffset"));
    const int rotationOrder = activeRotationOrder(node);
    const bool active = node.integer("RotationActive") != 0;
    if (active)
        s.preMultRotate(rotationToQuat(vectorProperty(node, "PreRotation"), rotationOrder));

    const osg::Vec3d rotation = vectorProperty(node, "Lcl Rotation");
    if (!isPropertyAnimated(node, "Lcl Rotation")) {
        s.preMultRotate(rotationToQuat(rotation, rotationOrder));
    } else if (quaternionInterpolation(node)) {
        // The rotation becomes a single element here, because interpolating between quaternions
        // cannot be split into separate axes.
        builder.push(new osgAnimation::StackedQuaternionElement("quaternion", rotationToQuat(rotation, rotationOrder)));
    } else {
        static const osg::Vec3d axes[3] = {osg::X_AXIS, osg::Y_AXIS, osg::Z_AXIS};
        static const char* const channels[3] = {"X", "Y", "Z"};
        int order[3];
        rotationAxisOrder(rotationOrder, order);
        // Runs backwards because the axis that acts first on a point must be the innermost factor,
        // which is pre-multiplied last. For order 0 the stack receives Z, then Y, then X.
        for (int i = 2; i >= 0; --i) {
            const int axis = order[i];
            const double angle = osg::DegreesToRadians(rotation[axis]);
            // An axis without a curve of its own keeps its fixed angle and merges into the static
            // matrix between its neighbours.
            if (isPropertyAnimated(node, "Lcl Rotation", channels[axis]))
                builder.push(new osgAnimation::StackedRotateAxisElement(std::string("rotate") + channels[axis],
                                                                        osg::Vec3(axes[axis]), angle));
            else
                s.preMultRotate(osg::Quat(angle, axes[axis]));
        }
    }
    if (active)
        s.preMultRotate(rotationToQuat(vectorProperty(node, "PostRotation"), rotationOrder));
    s.preMultTranslate(vectorProperty(node, "ScalingOffset") + scalingPivot - rotationPivot);
    const osg::Vec3d scale = vectorProperty(node, "Lcl Scaling", {1, 1, 1});
    if (isPropertyAnimated(node, "Lcl Scaling"))
        builder.push(new osgAnimation::StackedScaleElement("scale", osg::Vec3(scale)));
    else
        s.preMultScale(scale);
    s.preMultTranslate(-scalingPivot);
    // Static parts after the last animated element are still in the builder and would be lost
    // without this.
    builder.flush();
}

} // namespace

// The placement of a model relative to its parent, from its unanimated property values. The pivots
// make rotation and scale act about a chosen point: with both pivots at (5, 0, 0) and zero
// offsets, the point at 5 is moved to 0, scaled and rotated there, and moved back to 5 before the
// translation. Offsets and pivots apply whether or not RotationActive is set; pre-rotation,
// post-rotation and the rotation order depend on it.
osg::Matrixd computeLocalMatrix(const FbxNode& node)
{
    const bool active = node.integer("RotationActive") != 0;
    const int rotationOrder = activeRotationOrder(node);
    const osg::Vec3d rotationPivot = vectorProperty(node, "RotationPivot");
    const osg::Vec3d scalingPivot = vectorProperty(node, "ScalingPivot");
    osg::Matrixd m = osg::Matrixd::translate(vectorProperty(node, "Lcl Translation") +
                                             vectorProperty(node, "RotationOffset") + rotationPivot);
    const osg::Quat rotation = rotationToQuat(vectorProperty(node, "Lcl Rotation"), rotationOrder);
    // In OSG the left factor of a quaternion product acts first, so a point meets post-rotation,
    // rotation and pre-rotation in turn, as in fillUpdateCallback.
    if (active)
        m.preMultRotate(rotationToQuat(vectorProperty(node, "PostRotation"), rotationOrder) * rotation *
                        rotationToQuat(vectorProperty(node, "PreRotation"), rotationOrder));
    else
        m.preMultRotate(rotation);
    m.preMultTranslate(vectorProperty(node, "ScalingOffset") + scalingPivot - rotationPivot);
    m.preMultScale(vectorProperty(node, "Lcl Scaling", {1, 1, 1}));
    m.preMultTranslate(-scalingPivot);
    return m;
}

namespace {

// Picks the lightest node that can hold the placement. A bone ignores the local matrix and gets
// its pose from its update callback, an unmoved node at the identity becomes a plain group, and
// the rest become matrix transforms. An animated node needs a transform even at the identity,
// since its callback writes to one.
osg::ref_ptr<osg::Group> createNodeForFbxNode(FbxSceneReader& reader, FbxNode& node, const std::string& animationName,
                                              bool animated, const osg::Matrixd& localMatrix, bool isBone)
{
    if (isBone) {
        osg::ref_ptr bone = new osgAnimation::Bone(node.name);
        bone->setDataVariance(osg::Object::DYNAMIC);
        // Named after the bone even when still, so that the library can tell it from a callback without a name.
        osg::ref_ptr update = new osgAnimation::UpdateBone(node.name);
        fillUpdateCallback(update->getStackedTransforms(), node);
        bone->setUpdateCallback(update.get());
        // Recorded so that the bind matrices can be matched to their bones once the whole tree has
        // been read.
        reader.nodeMap[&node] = bone.get();
        return bone;
    }
    if (!animated && localMatrix.isIdentity()) {
        osg::ref_ptr group = new osg::Group;
        group->setName(node.name);
        return group;
    }
    osg::ref_ptr transform = new osg::MatrixTransform(localMatrix);
    transform->setName(node.name);
    if (animated) {
        osg::ref_ptr update = new osgAnimation::UpdateMatrixTransform(animationName);
        fillUpdateCallback(update->getStackedTransforms(), node);
        transform->setUpdateCallback(update.get());
    }
    return transform;
}

bool isTriangulatedType(AttributeType type)
{
    return type == ATTRIBUTE_NURBS || type == ATTRIBUTE_PATCH || type == ATTRIBUTE_NURBS_CURVE ||
           type == ATTRIBUTE_TRIM_NURBS_SURFACE || type == ATTRIBUTE_NURBS_SURFACE;
}

} // namespace

// A property that is absent or holds fewer than three numbers yields the fallback; further numbers
// are ignored. Scale callers pass {1, 1, 1}, since a zero fallback would collapse the node.
osg::Vec3d vectorProperty(const fbxfile::Object& object, std::string_view name, const osg::Vec3d& fallback)
{
    const fbxfile::PropertyValue* value = object.find(name);
    if (!value || value->numbers.size() < 3)
        return fallback;
    return {value->numbers[0], value->numbers[1], value->numbers[2]};
}

// The stored order counts only while RotationActive is set; otherwise order 0, that is X, Y, Z,
// applies. The number is not checked here, and rotationToQuat warns about one it does not know.
int activeRotationOrder(const FbxNode& node)
{
    return node.integer("RotationActive") != 0 ? static_cast<int>(node.integer("RotationOrder")) : 0;
}

// Takes angles in degrees. makeRotate applies its first angle first, so each case lists the axes
// in the order they act. An unknown order warns and leaves the quaternion at its default, no
// rotation.
osg::Quat rotationToQuat(const osg::Vec3d& degrees, int rotationOrder)
{
    const double x = osg::DegreesToRadians(degrees.x());
    const double y = osg::DegreesToRadians(degrees.y());
    const double z = osg::DegreesToRadians(degrees.z());
    osg::Quat q;
    switch (rotationOrder) {
    case 0:
        q.makeRotate(x, osg::X_AXIS, y, osg::Y_AXIS, z, osg::Z_AXIS);
        break;
    case 1:
        q.makeRotate(x, osg::X_AXIS, z, osg::Z_AXIS, y, osg::Y_AXIS);
        break;
    case 2:
        q.makeRotate(y, osg::Y_AXIS, z, osg::Z_AXIS, x, osg::X_AXIS);
        break;
    case 3:
        q.makeRotate(y, osg::Y_AXIS, x, osg::X_AXIS, z, osg::Z_AXIS);
        break;
    case 4:
        q.makeRotate(z, osg::Z_AXIS, x, osg::X_AXIS, y, osg::Y_AXIS);
        break;
    case 5:
        q.makeRotate(z, osg::Z_AXIS, y, osg::Y_AXIS, x, osg::X_AXIS);
        break;
    case ROTATION_ORDER_SPHERIC:
        // A zero vector, which nodes without a pre- or post-rotation hold, has no direction to turn to.
        if (degrees.length2() > 0)
            q.makeRotate(osg::Vec3d(1, 0, 0), degrees);
        break;
    default:
        OSG_WARN << "Invalid FBX rotation mode." << std::endl;
        break;
    }
    return q;
}

// The first geometry or node attribute linked to the model as an object; links to a named property
// are passed over. Null when the model has none, so callers must check.
fbxfile::Object* nodeAttribute(const FbxNode& node)
{
    for (const fbxfile::Link& link : node.sources)
        if (link.property.empty() && (link.object->kind == "Geometry" || link.object->kind == "NodeAttribute"))
            return link.object;
    return nullptr;
}

// A model without an attribute can still be a bone, by its own subclass. Otherwise the attribute's
// kind selects the table and its subclass the entry; a subclass in neither place is unknown.
AttributeType attributeType(const FbxNode& node)
{
    const fbxfile::Object* attribute = nodeAttribute(node);
    if (!attribute)
        return node.subclass == "LimbNode" || node.subclass == "Limb" ? ATTRIBUTE_SKELETON : ATTRIBUTE_UNKNOWN;
    static const std::map<std::string, AttributeType, std::less<>> geometries = {
        {"Mesh", ATTRIBUTE_MESH},
        {"Nurbs", ATTRIBUTE_NURBS},
        {"Patch", ATTRIBUTE_PATCH},
        {"NurbsCurve", ATTRIBUTE_NURBS_CURVE},
        {"NurbsSurface", ATTRIBUTE_NURBS_SURFACE},
        {"TrimNurbsSurface", ATTRIBUTE_TRIM_NURBS_SURFACE},
    };
    static const std::map<std::string, AttributeType, std::less<>> attributes = {
        {"LimbNode", ATTRIBUTE_SKELETON}, {"Limb", ATTRIBUTE_SKELETON}, {"Root", ATTRIBUTE_SKELETON},
        {"Camera", ATTRIBUTE_CAMERA},     {"Light", ATTRIBUTE_LIGHT},   {"Null", ATTRIBUTE_NULL},
    };
    const auto& table = attribute->kind == "Geometry" ? geometries : attributes;
    const auto found = table.find(attribute->subclass);
    return found == table.end() ? ATTRIBUTE_UNKNOWN : found->second;
}

const FbxNode* parentNode(const FbxNode& node)
{
    return node.destinationOf("Model");
}

std::vector<FbxNode*> childNodes(const FbxNode& node)
{
    return node.sourcesOf("Model");
}

// Climbs from a bone past its bone ancestors to the first model that is not one, or to the topmost
// model if all are. For a group holding bone A, which holds bone B, both A and B give the group; a
// model that is no bone gives itself. The set of passed nodes ends the climb when parent links
// form a cycle.
const FbxNode& skeletonRoot(const FbxNode& node, const std::set<const FbxNode*>& skeletonNodes)
{
    const FbxNode* top = &node;
    std::set<const FbxNode*> passed;
    while ((attributeType(*top) == ATTRIBUTE_SKELETON || skeletonNodes.count(top)) && passed.insert(top).second) {
        const FbxNode* parent = parentNode(*top);
        if (!parent)
            break;
        top = parent;
    }
    return *top;
}

osg::Matrixd globalMatrix(const FbxNode& node)
{
    osg::Matrixd global;
    std::set<const FbxNode*> passed;
    // With row vectors the node's own matrix acts first, so ancestors are multiplied on the right.
    // The climb also stops at a node met before, which keeps cyclic parent links from looping.
    for (const FbxNode* at = &node; at && passed.insert(at).second; at = parentNode(*at))
        global.postMult(computeLocalMatrix(*at));
    return global;
}

// Keyed by skeletonRoot, so bones of one hierarchy share one skeleton whichever of them asks
// first. The map keeps the reference; the returned pointer is borrowed.
osgAnimation::Skeleton* findOrCreateSkeleton(const FbxNode& node, const std::set<const FbxNode*>& skeletonNodes,
                                             std::map<const FbxNode*, osg::ref_ptr<osgAnimation::Skeleton>>& skeletons)
{
    const FbxNode* top = &skeletonRoot(node, skeletonNodes);
    osg::ref_ptr<osgAnimation::Skeleton>& skeleton = skeletons[top];
    if (!skeleton) {
        skeleton = new osgAnimation::Skeleton;
        skeleton->setDefaultUpdateCallback();
    }
    return skeleton.get();
}

// Reads one model and everything beneath it. isBone is an output that tells the caller where the
// result belongs, and lightCount runs on through the whole recursion. An error in any child ends
// the read of its ancestors too.
ReadResult readFbxNodeTree(FbxSceneReader& reader, FbxNode& node, bool& isBone, int& lightCount)
{
    if (reader.depth > MAX_NODE_DEPTH)
        return ReadResult(ReadResult::ERROR_IN_READING_FILE);
    // The guard lowers the depth again on every way out, early returns included. A call entered at
    // depth 512 still proceeds, but its children are refused.
    struct Depth {
        int& depth;
        ~Depth() { --depth; }
    } depthGuard{++reader.depth};

    AttributeType type = attributeType(node);
    if (type == ATTRIBUTE_NURBS_SURFACE ||
        (type == ATTRIBUTE_PATCH && fbxfile::isTessellatedPatch(*nodeAttribute(node)))) {
        type = ATTRIBUTE_MESH; // Tessellated on a grid by the mesh reader.
    } else if (isTriangulatedType(type)) {
        OSG_WARN << "Unable to triangulate FBX NURBS " << node.name << std::endl;
    }
    // Set before the children are read, because the loop below needs it to tell whether a bone
    // child starts a skeleton. A model can be a bone by its membership in skeletonNodes without a
    // skeleton attribute.
    isBone = type == ATTRIBUTE_SKELETON || reader.skeletonNodes.count(&node) > 0;

    std::vector<FbxMaterialRecord> materialRecords;
    for (const fbxfile::Object* material : node.sourcesOf("Material"))
        materialRecords.push_back(reader.materialConverter.convertMaterial(*material));

    std::vector<osg::ref_ptr<osg::Node>> boneChildren;
    std::vector<osg::ref_ptr<osg::Node>> otherChildren;
    bool createSkeleton = false;
    for (FbxNode* child : childNodes(node)) {
        // A model linked under several parents is read only beneath the one that parentNode gives.
        // Leaving out the root keeps a cycle of links from entering the recursion again.
        if (parentNode(*child) != &node || child == &reader.scene.root())
            continue;
        bool childIsBone = false;
        ReadResult result = readFbxNodeTree(reader, *child, childIsBone, lightCount);
        if (result.error())
            return result;
        if (osg::Node* made = result.getNode()) {
            if (childIsBone) {
                boneChildren.emplace_back(made);
                // A bone beneath a model that is no bone begins a hierarchy, which needs a
                // skeleton above it.
                createSkeleton = createSkeleton || !isBone;
            } else {
                otherChildren.emplace_back(made);
            }
        }
    }

    const bool animated = readNodeAnimation(reader, node, materialRecords);
    const std::string animationName = animated ? node.name : std::string();
    osg::Matrixd localMatrix = computeLocalMatrix(node);

    osg::ref_ptr<osg::Group> made;
    switch (type) {
    case ATTRIBUTE_UNKNOWN:
        // Without children an unknown model would leave an empty group, so a named placeholder
        // goes in.
        if (childNodes(node).empty()) {
            osg::ref_ptr dummy = new osg::Node;
            dummy->setName(node.name + "-eUnknown-dummy");
            otherChildren.emplace_back(dummy);
        }
        break;
    case ATTRIBUTE_MESH: {
        // Counted just before the mesh is read, so that a difference afterwards comes from this
        // mesh and not from those of its children.
        const size_t bindMatrices = reader.boneBindMatrices.size();
        ReadResult mesh = readFbxMesh(reader, node, materialRecords);
        if (mesh.error())
            return mesh;
        if (osg::Node* meshNode = mesh.getNode()) {
            // New bind matrices mean that bones place this mesh, so the model's static matrix is
            // dropped.
            if (reader.boneBindMatrices.size() != bindMatrices)
                localMatrix.makeIdentity();
            // With no animation, children or matrix to hold, the mesh node stands for the model
            // itself and spares a group.
            if (animationName.empty() && otherChildren.empty() && boneChildren.empty() && localMatrix.isIdentity())
                return ReadResult(meshNode, ReadResult::FILE_LOADED);
            otherChildren.insert(otherChildren.begin(), meshNode);
        }
        break;
    }
    case ATTRIBUTE_CAMERA:
    case ATTRIBUTE_LIGHT: {
        ReadResult result =
            type == ATTRIBUTE_CAMERA ? readFbxCamera(reader, node) : readFbxLight(reader, node, lightCount);
        if (result.error())
            return result;
        if (osg::Group* group = dynamic_cast<osg::Group*>(result.getObject())) {
            // The group itself can take the model's children when nothing has to move it;
            // otherwise it goes beneath the transform made below.
            if (animationName.empty() && localMatrix.isIdentity())
                made = group;
            else
                otherChildren.insert(otherChildren.begin(), group);
        }
        break;
    }
    default:
        break;
    }

    if (!made)
        made = createNodeForFbxNode(reader, node, animationName, animated, localMatrix, isBone);
    osg::Group* target = made.get();
    if (createSkeleton) {
        osgAnimation::Skeleton* skeleton = findOrCreateSkeleton(node, reader.skeletonNodes, reader.skeletonMap);
        skeleton->setDefaultUpdateCallback();
        made->addChild(skeleton);
        // From here bones and other children alike go under the skeleton.
        target = skeleton;
    }
    // Inserting at the front in reverse keeps the file's order: for bones A and B, B goes in first
    // and then A before it. Bones thus precede what the target already holds, and the other
    // children follow.
    for (auto bone = boneChildren.rbegin(); bone != boneChildren.rend(); ++bone)
        target->insertChild(0, bone->get());
    for (const osg::ref_ptr<osg::Node>& child : otherChildren)
        target->addChild(child.get());
    return ReadResult(made.get(), ReadResult::FILE_LOADED);
}

} // namespace pluginfbx
