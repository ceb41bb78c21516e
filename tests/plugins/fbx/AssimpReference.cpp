/*
 * Reduces a model to a triangle count and a bounding box, once from Assimp's own scene and once
 * from an OSG scene graph, so that tests can compare the two. Both walks place vertices by the
 * nodes above them, and a mesh used by several nodes counts once for each use.
 */
#include "plugins/fbx/AssimpReference.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/TriangleIndexFunctor>
#include <osgAnimation/RigGeometry>

namespace test {
namespace {

void collect(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent, AssimpFacts& facts)
{
    // Assimp multiplies column vectors, so the parent stands on the left.
    const aiMatrix4x4 global = parent * node.mTransformation;
    for (unsigned m = 0; m < node.mNumMeshes; ++m) {
        const aiMesh& mesh = *scene.mMeshes[node.mMeshes[m]];
        // A quad adds two triangles; points and lines add none.
        for (unsigned f = 0; f < mesh.mNumFaces; ++f)
            if (mesh.mFaces[f].mNumIndices >= 3)
                facts.triangles += mesh.mFaces[f].mNumIndices - 2;
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            const aiVector3D p = global * mesh.mVertices[v];
            facts.bounds.expandBy(p.x, p.y, p.z);
        }
    }
    for (unsigned c = 0; c < node.mNumChildren; ++c)
        collect(scene, *node.mChildren[c], global, facts);
}

struct TriangleCounter {
    size_t count = 0;
    void operator()(unsigned, unsigned, unsigned) { ++count; }
};

class SceneFacts : public osg::NodeVisitor {
public:
    SceneFacts() : NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

    void apply(osg::Drawable& drawable) override
    {
        // The functor breaks strips, fans and quads into triangles, so they count as Assimp's
        // polygons do.
        osg::TriangleIndexFunctor<TriangleCounter> counter;
        drawable.accept(counter);
        facts.triangles += counter.count;
        const osg::Geometry* geometry = drawable.asGeometry();
        // The source geometry holds the undeformed vertices, whatever pose the rig has been drawn
        // in.
        if (auto* rig = dynamic_cast<osgAnimation::RigGeometry*>(&drawable); rig && rig->getSourceGeometry())
            geometry = rig->getSourceGeometry();
        const auto* vertices = geometry ? dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray()) : nullptr;
        if (!vertices)
            return;
        const osg::Matrixd toWorld = osg::computeLocalToWorld(getNodePath());
        for (const osg::Vec3& vertex : *vertices)
            facts.bounds.expandBy(vertex * toWorld);
    }

    AssimpFacts facts{true, 0, {}, {}};
};

} // namespace

AssimpFacts sceneFacts(osg::Node& node)
{
    SceneFacts visitor;
    node.accept(visitor);
    return visitor.facts;
}

AssimpFacts readWithAssimp(const std::filesystem::path& path)
{
    // The importer owns the scene, so the facts are copied out before it goes.
    Assimp::Importer importer;
    AssimpFacts facts;
    const aiScene* scene = importer.ReadFile(path.string(), 0);
    if (!scene || !scene->mRootNode) {
        facts.error = importer.GetErrorString();
        return facts;
    }
    facts.loaded = true;
    collect(*scene, *scene->mRootNode, aiMatrix4x4(), facts);
    return facts;
}

} // namespace test
