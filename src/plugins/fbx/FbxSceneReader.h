#pragma once

#include "plugins/fbx/FbxMaterialConverter.h"
#include "plugins/fbx/format/Document.h"
#include "plugins/fbx/format/Geometry.h"

#include <osg/Geode>
#include <osgAnimation/AnimationManagerBase>
#include <osgAnimation/RigGeometry>
#include <osgAnimation/Skeleton>
#include <osgDB/Options>
#include <osgDB/ReaderWriter>

#include <map>
#include <set>

namespace pluginfbx {

using FbxNode = fbxfile::Object;

/// The inverse bind matrix of a bone for one skinned geometry.
struct BoneBinding {
    const FbxNode* bone;
    osgAnimation::RigGeometry* geometry;
    osg::Matrixd matrix;
};

/// Bindings in the order in which the geometries were read, each pair of bone and geometry once.
class BoneBindings {
public:
    /// False, and nothing changes, when the pair is bound already.
    bool add(const FbxNode* bone, osgAnimation::RigGeometry* geometry, const osg::Matrixd& matrix)
    {
        if (!pairs_.insert({bone, geometry}).second)
            return false;
        bindings_.push_back({bone, geometry, matrix});
        return true;
    }

    size_t size() const { return bindings_.size(); }
    const std::vector<BoneBinding>& bindings() const { return bindings_; }

private:
    std::set<std::pair<const FbxNode*, osgAnimation::RigGeometry*>> pairs_;
    std::vector<BoneBinding> bindings_;
};

/// The reading context of one import, handed to every reader of its scene. It lives inside one readNode call; its
/// maps point at nodes that the resulting scene graph owns.
struct FbxSceneReader {
    fbxfile::Document& scene;
    osg::ref_ptr<osgAnimation::AnimationManagerBase> animationManager;
    FbxMaterialConverter& materialConverter;
    /// The bone made for each kit node that is a bone.
    std::map<const FbxNode*, osg::Node*> nodeMap;
    /// One inverse bind matrix per bone and skinned geometry.
    BoneBindings boneBindMatrices;
    const std::set<const FbxNode*>& skeletonNodes;
    /// Held here too, so that a skeleton whose root is never reached does not outlive the reading.
    std::map<const FbxNode*, osg::ref_ptr<osgAnimation::Skeleton>> skeletonMap;
    const osgDB::Options* options;
    bool lightmapTextures;
    bool tessellatePolygons;
    /// The geode built for a mesh with a node's materials; nodes whose materials are animated have their own.
    std::map<std::pair<const fbxfile::Object*, std::vector<const fbxfile::Object*>>, osg::Geode*> meshMap;
    /// The models that have read each mesh so far, so that the last one may take the mesh's arrays.
    std::map<const fbxfile::Object*, int64_t> meshReads;
    /// The depth of the model being read, which a file may not drive beyond a limit.
    int depth = 0;
    /// The grid vertices that the file's NURBS surfaces and patches may still make.
    fbxfile::TessellationBudget tessellation;
};

using ReadResult = osgDB::ReaderWriter::ReadResult;

/// The kit's attribute numbers of the kinds of node that are read.
enum AttributeType {
    ATTRIBUTE_UNKNOWN = 0,
    ATTRIBUTE_NULL = 1,
    ATTRIBUTE_SKELETON = 3,
    ATTRIBUTE_MESH = 4,
    ATTRIBUTE_NURBS = 5,
    ATTRIBUTE_PATCH = 6,
    ATTRIBUTE_CAMERA = 7,
    ATTRIBUTE_LIGHT = 10,
    ATTRIBUTE_NURBS_CURVE = 13,
    ATTRIBUTE_TRIM_NURBS_SURFACE = 14,
    ATTRIBUTE_NURBS_SURFACE = 16,
};

/// The attribute object of a model (its geometry or node attribute), or null.
fbxfile::Object* nodeAttribute(const FbxNode& node);
AttributeType attributeType(const FbxNode& node);
/// The model that the node hangs below, or null.
const FbxNode* parentNode(const FbxNode& node);
std::vector<FbxNode*> childNodes(const FbxNode& node);

// The steps of an import, in the order in which the import calls them.
void collectSkeletonNodes(const FbxNode& node, std::set<const FbxNode*>& skeletonNodes);
ReadResult readFbxNodeTree(FbxSceneReader& reader, FbxNode& node, bool& isBone, int& lightCount);
/// Gives each bone the matrix of the first geometry read that it moves, and a child bone for every other matrix.
void resolveBindMatrices(const BoneBindings& bindMatrices, const std::map<const FbxNode*, osg::Node*>& nodeMap);

// Readers that the node tree calls.
ReadResult readFbxMesh(FbxSceneReader& reader, FbxNode& node, std::vector<FbxMaterialRecord>& materialRecords);
ReadResult readFbxCamera(FbxSceneReader& reader, FbxNode& node);
ReadResult readFbxLight(FbxSceneReader& reader, FbxNode& node, int& lightCount);
bool readNodeAnimation(FbxSceneReader& reader, FbxNode& node, std::vector<FbxMaterialRecord>& materialRecords);
osgAnimation::Skeleton* findOrCreateSkeleton(const FbxNode& node, const std::set<const FbxNode*>& skeletonNodes,
                                             std::map<const FbxNode*, osg::ref_ptr<osgAnimation::Skeleton>>& skeletons);

/// The time span of a take, in seconds of the file.
struct Span {
    double start = 0;
    double stop = 0;
};

/// A take's LocalStart and LocalStop; when they span no time, its reference span; else the file's time span.
Span stackSpan(const fbxfile::Object& stack, const fbxfile::Document& document);
/// −1 before the span, 0 inside it (its ends included), 1 after it, compared in single precision.
int compareTimeToSpan(double seconds, const Span& span);

/// Adds the channel to the take's animation, making the manager and the animation when needed.
void addChannelToAnimation(osgAnimation::Channel* channel, osg::ref_ptr<osgAnimation::AnimationManagerBase>& manager,
                           const std::string& takeName);

/// The first ancestor of a bone that is no bone: the node that its skeleton hangs below.
const FbxNode& skeletonRoot(const FbxNode& node, const std::set<const FbxNode*>& skeletonNodes);
osg::Matrixd computeLocalMatrix(const FbxNode& node);
/// The node's matrix in the scene, with those of its ancestors.
osg::Matrixd globalMatrix(const FbxNode& node);

/// Degrees about the kit's axes in the kit's rotation order.
osg::Quat rotationToQuat(const osg::Vec3d& degrees, int rotationOrder);
/// The model's rotation order, which counts only while "RotationActive" is set.
int activeRotationOrder(const FbxNode& node);
osg::Vec3d vectorProperty(const fbxfile::Object& object, std::string_view name, const osg::Vec3d& fallback = {});

} // namespace pluginfbx
