#include "plugins/fbx/AssimpReference.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

namespace test {
namespace {

void collect(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent, AssimpFacts& facts)
{
    const aiMatrix4x4 global = parent * node.mTransformation;
    for (unsigned m = 0; m < node.mNumMeshes; ++m) {
        const aiMesh& mesh = *scene.mMeshes[node.mMeshes[m]];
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

} // namespace

AssimpFacts readWithAssimp(const std::filesystem::path& path)
{
    Assimp::Importer importer;
    AssimpFacts facts;
    const aiScene* scene = importer.ReadFile(path.string(), 0);
    if (!scene || !scene->mRootNode)
        return facts;
    facts.loaded = true;
    collect(*scene, *scene->mRootNode, aiMatrix4x4(), facts);
    return facts;
}

} // namespace test
