#pragma once

#include "plugins/fbx/FbxSceneReader.h"
#include "plugins/fbx/format/Geometry.h"

#include <osg/Geometry>

namespace pluginfbx {

/// Where the vertices of each control point went: (geometry, vertex index), one entry per vertex written, in the
/// order written. Entries are added while a mesh is read, then sorted once by control point for the deformers.
class ControlPointVertexMap {
public:
    using Vertex = std::pair<osg::Geometry*, int>;

    /// The vertices of one control point.
    struct Vertices {
        const Vertex* first = nullptr;
        const Vertex* last = nullptr;
        const Vertex* begin() const { return first; }
        const Vertex* end() const { return last; }
        size_t size() const { return static_cast<size_t>(last - first); }
        bool empty() const { return first == last; }
    };

    explicit ControlPointVertexMap(size_t controlPoints) : starts_(controlPoints + 1, 0) {}

    void reserve(size_t vertices) { added_.reserve(vertices); }

    void add(int controlPoint, osg::Geometry* geometry, int vertex)
    {
        added_.push_back({controlPoint, {geometry, vertex}});
        ++starts_[static_cast<size_t>(controlPoint) + 1];
    }

    /// Makes what was added readable through of(); nothing is added after it.
    void index()
    {
        for (size_t i = 1; i < starts_.size(); ++i)
            starts_[i] += starts_[i - 1];
        vertices_.resize(added_.size());
        std::vector<size_t> next(starts_.begin(), starts_.end() - 1);
        onlyGeometry_ = added_.empty() ? nullptr : added_.front().second.first;
        for (const auto& [controlPoint, vertex] : added_) {
            vertices_[next[static_cast<size_t>(controlPoint)]++] = vertex;
            if (vertex.first != onlyGeometry_)
                onlyGeometry_ = nullptr;
        }
        added_.clear();
        added_.shrink_to_fit();
    }

    /// The geometry that holds every vertex, or null when they lie in several or there are none.
    const osg::Geometry* onlyGeometry() const { return onlyGeometry_; }

    /// None for a control point that does not exist.
    Vertices of(int64_t controlPoint) const
    {
        if (controlPoint < 0 || static_cast<size_t>(controlPoint) + 1 >= starts_.size() || vertices_.empty())
            return {};
        const Vertex* all = vertices_.data();
        return {all + starts_[static_cast<size_t>(controlPoint)], all + starts_[static_cast<size_t>(controlPoint) + 1]};
    }

private:
    std::vector<std::pair<int, Vertex>> added_;
    /// Where each control point's vertices start in vertices_, and the total at the end.
    std::vector<size_t> starts_;
    std::vector<Vertex> vertices_;
    const osg::Geometry* onlyGeometry_ = nullptr;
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
