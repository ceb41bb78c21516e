#pragma once

#include "plugins/fbx/FbxSceneReader.h"
#include "plugins/fbx/format/Geometry.h"

#include <osg/Geometry>

namespace pluginfbx {

/// Where the vertices of each control point went: (geometry, vertex index), one entry per vertex written.
class ControlPointVertexMap {
public:
    using Vertices = std::vector<std::pair<osg::Geometry*, int>>;

    explicit ControlPointVertexMap(size_t controlPoints) : vertices_(controlPoints) {}

    void add(int controlPoint, osg::Geometry* geometry, int vertex)
    {
        vertices_[static_cast<size_t>(controlPoint)].emplace_back(geometry, vertex);
    }

    /// None for a control point that does not exist.
    const Vertices& of(int64_t controlPoint) const
    {
        static const Vertices none;
        return controlPoint >= 0 && static_cast<size_t>(controlPoint) < vertices_.size()
                   ? vertices_[static_cast<size_t>(controlPoint)]
                   : none;
    }

private:
    std::vector<Vertices> vertices_;
};

/// The kit normal that each normal of a geometry was read from, by the normal's index.
using NormalSourceMap = std::map<const osg::Geometry*, std::vector<int>>;

/// Kinds of mesh by their deformers.
enum DeformerMode { DEFORMER_NONE = 0, DEFORMER_SKIN = 1, DEFORMER_MORPH = 2 };

/// The skin stage: replaces the geometries of the geode by rig geometries with their influences, records one bind
/// matrix per bone and rig geometry, and moves the mesh's bind pose into the geometric transform.
void bindSkin(FbxSceneReader& reader, const fbxfile::Object& mesh, osg::Geode& geode,
              const ControlPointVertexMap& controlPointVertexMap, osg::Matrixd& geometricTransform);

/// The morph stage: one morph target per blend-shape channel in each morph geometry, and the weight curves.
void buildMorphTargets(FbxSceneReader& reader, const fbxfile::Object& mesh, const fbxfile::Mesh& meshData,
                       osg::Geode& geode, const ControlPointVertexMap& controlPointVertexMap,
                       const NormalSourceMap& normalSourceMap);

/// The skins and blend shapes of a mesh.
std::vector<const fbxfile::Object*> skinsOf(const fbxfile::Object& mesh);
std::vector<const fbxfile::Object*> blendShapesOf(const fbxfile::Object& mesh);
/// The bone that a cluster moves, or null.
const FbxNode* clusterBone(const fbxfile::Object& cluster);

} // namespace pluginfbx
