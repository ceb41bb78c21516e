#pragma once

#include "plugins/fbx/FbxSceneReader.h"
#include "plugins/fbx/format/Geometry.h"

#include <osg/Geometry>

#include <algorithm>

namespace pluginfbx {

/// Where the vertices of each control point went: (geometry, vertex index), one entry per vertex written, in the
/// order written. While a mesh is read only the count of each control point and the run of geometries written to
/// are kept; once it is read, the entries are made, sorted by control point, for the deformers.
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

    /// A vertex of the control point, the next one written to the geometry.
    void add(int controlPoint, osg::Geometry* geometry)
    {
        if (runs_.empty() || runs_.back().geometry != geometry)
            runs_.push_back({geometry, 0});
        ++runs_.back().vertices;
        ++starts_[static_cast<size_t>(controlPoint) + 1];
    }

    /// Makes what was added readable through of(); nothing is added after it. `controlPointsOf(geometry)` gives
    /// what tells the control point of each vertex added to the geometry, by the vertex's index.
    template <typename ControlPointsOf>
    void index(const ControlPointsOf& controlPointsOf)
    {
        for (size_t i = 1; i < starts_.size(); ++i)
            starts_[i] += starts_[i - 1];
        vertices_.resize(starts_.back());
        std::vector<size_t> next(starts_.begin(), starts_.end() - 1);
        std::vector<std::pair<osg::Geometry*, int>> written; // Vertices written so far, per geometry.
        onlyGeometry_ = runs_.empty() ? nullptr : runs_.front().geometry;
        for (const Run& run : runs_) {
            auto found = std::find_if(written.begin(), written.end(),
                                      [&](const auto& entry) { return entry.first == run.geometry; });
            if (found == written.end())
                found = written.insert(written.end(), {run.geometry, 0});
            if (run.geometry != onlyGeometry_)
                onlyGeometry_ = nullptr;
            const auto controlPointOf = controlPointsOf(run.geometry);
            for (size_t k = 0; k < run.vertices; ++k) {
                const int vertex = found->second++;
                vertices_[next[static_cast<size_t>(controlPointOf(vertex))]++] = {run.geometry, vertex};
            }
        }
        runs_.clear();
        runs_.shrink_to_fit();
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
    /// Vertices written to one geometry one after another.
    struct Run {
        osg::Geometry* geometry;
        size_t vertices;
    };
    std::vector<Run> runs_;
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
