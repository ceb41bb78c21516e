/*
 * Finds which FBX nodes act as bones, and later gives the finished bones their inverse bind
 * matrices. collectSkeletonNodes gathers the bones that skin clusters name in a node tree.
 * resolveBindMatrices looks those nodes up among the scene nodes already built, so it has to run
 * after them. A bone holds one inverse bind matrix, so a rig that needs a different one gets an
 * extra bone.
 */
#include "plugins/fbx/MeshBuilding.h"

#include <osg/Notify>
#include <osgAnimation/Bone>

#include <algorithm>

namespace pluginfbx {
namespace {

/// Trees deeper than this are not searched for skins.
constexpr int MAX_DEPTH = 512;

void collect(const FbxNode& node, std::set<const FbxNode*>& skeletonNodes, std::set<const FbxNode*>& visited, int depth)
{
    // A node that was already visited ends the walk, so shared children are searched once and a
    // cycle cannot recurse for ever.
    if (depth > MAX_DEPTH || !visited.insert(&node).second)
        return;
    if (const fbxfile::Object* attribute = nodeAttribute(node); attribute && attribute->kind == "Geometry")
        for (const fbxfile::Object* skin : skinsOf(*attribute))
            for (const fbxfile::Object* cluster : skin->sourcesOf("Deformer", "Cluster"))
                if (const FbxNode* bone = clusterBone(*cluster))
                    skeletonNodes.insert(bone);
    for (const FbxNode* child : childNodes(node))
        collect(*child, skeletonNodes, visited, depth + 1);
}

} // namespace

void collectSkeletonNodes(const FbxNode& node, std::set<const FbxNode*>& skeletonNodes)
{
    std::set<const FbxNode*> visited;
    collect(node, skeletonNodes, visited, 0);
}

void resolveBindMatrices(const BoneBindings& bindMatrices, const std::map<const FbxNode*, osg::Node*>& nodeMap)
{
    std::set<std::string> names;
    for (const auto& [fbxNode, node] : nodeMap)
        names.insert(node->getName());

    // Sorting puts the bindings of one bone side by side, as the currentBone test needs; being
    // stable, it leaves the first binding first.
    std::vector<BoneBinding> byBone = bindMatrices.bindings();
    std::stable_sort(byBone.begin(), byBone.end(),
                     [](const BoneBinding& a, const BoneBinding& b) { return a.bone->id < b.bone->id; });
    const FbxNode* currentBone = nullptr;
    osgAnimation::Bone* bone = nullptr;
    osg::Matrixd boneMatrix;
    for (const auto& [fbxBone, rig, matrix] : byBone) {
        if (fbxBone != currentBone) {
            currentBone = fbxBone;
            const auto found = nodeMap.find(fbxBone);
            bone = found == nodeMap.end() ? nullptr : dynamic_cast<osgAnimation::Bone*>(found->second);
            if (!bone) {
                OSG_WARN << "No bone found for \"" << fbxBone->name << "\"" << std::endl;
                continue;
            }
            bone->setInvBindMatrixInSkeletonSpace(matrix);
            boneMatrix = matrix;
            continue;
        }
        // With matrices A, A, B for a bone "Arm", the first is stored on it, the second is skipped
        // and the third makes "Arm_0".
        if (!bone || matrix.compare(boneMatrix) == 0)
            continue;
        std::string name;
        for (int counter = 0;; ++counter) {
            name = bone->getName() + "_" + std::to_string(counter);
            if (names.insert(name).second)
                break;
        }
        osg::ref_ptr extra = new osgAnimation::Bone(name);
        extra->setDefaultUpdateCallback();
        extra->setInvBindMatrixInSkeletonSpace(matrix);
        bone->addChild(extra.get());
        osgAnimation::VertexInfluenceMap& influences = *rig->getInfluenceMap();
        const auto found = influences.find(bone->getName());
        if (found == influences.end()) {
            OSG_WARN << "No vertex influences found for \"" << bone->getName() << "\"" << std::endl;
            continue;
        }
        // Copied before the erase, which destroys the entry that found refers to.
        osgAnimation::VertexInfluence moved = found->second;
        influences.erase(found);
        moved.setName(name);
        influences[name] = moved;
    }
}

} // namespace pluginfbx
