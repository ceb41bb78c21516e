#pragma once

#include "plugins/fbx/FbxSceneReader.h"
#include "plugins/fbx/format/Geometry.h"

#include <osg/Geometry>

#include <algorithm>

namespace pluginfbx {

/// Where the vertices of each control point went: (geometry, vertex index), one entry per vertex written, in the
/// order written. While a mesh is read only the count of each control point and the run of geometries written to
/// are kept; once it is read, the entries are made, sorted by control point, for the deformers. An entry holds the
/// vertex index, and the geometry's number only where the mesh has several geometries.
class ControlPointVertexMap {
public:
    using Vertex = std::pair<osg::Geometry*, int>;

    /// The vertices of one control point, read as Vertex values.
    class Vertices {
    public:
        class Iterator {
        public:
            Iterator(const ControlPointVertexMap& map, size_t at) : map_(&map), at_(at) {}
            Vertex operator*() const { return map_->vertexAt(at_); }
            Iterator& operator++()
            {
                ++at_;
                return *this;
            }
            bool operator!=(const Iterator& other) const { return at_ != other.at_; }

        private:
            const ControlPointVertexMap* map_;
            size_t at_;
        };

        Vertices(const ControlPointVertexMap& map, size_t first, size_t last) : map_(map), first_(first), last_(last) {}
        Iterator begin() const { return {map_, first_}; }
        Iterator end() const { return {map_, last_}; }
        size_t size() const { return last_ - first_; }
        bool empty() const { return first_ == last_; }

    private:
        const ControlPointVertexMap& map_;
        size_t first_;
        size_t last_;
    };

    /// Room for the control points; none where no vertex is looked up by its control point.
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
        for (const Run& run : runs_)
            if (std::find(geometries_.begin(), geometries_.end(), run.geometry) == geometries_.end())
                geometries_.push_back(run.geometry);
        for (size_t i = 1; i < starts_.size(); ++i)
            starts_[i] += starts_[i - 1];
        vertices_.resize(starts_.back());
        if (geometries_.size() > 1)
            geometryOf_.resize(starts_.back());
        std::vector<size_t> next(starts_.begin(), starts_.end() - 1);
        std::vector<int> written(geometries_.size(), 0); // Vertices written so far, per geometry.
        for (const Run& run : runs_) {
            const auto number = static_cast<size_t>(std::find(geometries_.begin(), geometries_.end(), run.geometry) -
                                                    geometries_.begin());
            const auto controlPointOf = controlPointsOf(run.geometry);
            for (size_t k = 0; k < run.vertices; ++k) {
                const int vertex = written[number]++;
                const size_t at = next[static_cast<size_t>(controlPointOf(vertex))]++;
                vertices_[at] = vertex;
                if (!geometryOf_.empty())
                    geometryOf_[at] = static_cast<uint32_t>(number);
            }
        }
        runs_.clear();
        runs_.shrink_to_fit();
    }

    /// The geometry that holds every vertex, or null when they lie in several or there are none.
    const osg::Geometry* onlyGeometry() const { return geometries_.size() == 1 ? geometries_.front() : nullptr; }

    /// None for a control point that does not exist.
    Vertices of(int64_t controlPoint) const
    {
        if (controlPoint < 0 || static_cast<size_t>(controlPoint) + 1 >= starts_.size() || vertices_.empty())
            return {*this, 0, 0};
        return {*this, starts_[static_cast<size_t>(controlPoint)], starts_[static_cast<size_t>(controlPoint) + 1]};
    }

private:
    /// Vertices written to one geometry one after another.
    struct Run {
        osg::Geometry* geometry;
        size_t vertices;
    };

    Vertex vertexAt(size_t at) const { return {geometries_[geometryOf_.empty() ? 0 : geometryOf_[at]], vertices_[at]}; }

    std::vector<Run> runs_;
    /// Where each control point's vertices start in vertices_, and the total at the end.
    std::vector<size_t> starts_;
    /// The geometries in the order first written to.
    std::vector<osg::Geometry*> geometries_;
    std::vector<int> vertices_;
    /// The number in geometries_ of each entry's geometry; empty while there is one geometry.
    std::vector<uint32_t> geometryOf_;
};

/// Kinds of mesh by their deformers.
enum DeformerMode { DEFORMER_NONE = 0, DEFORMER_SKIN = 1, DEFORMER_MORPH = 2 };

/// The skin stage: replaces the geometries of the geode by rig geometries with their influences, records one bind
/// matrix per bone and rig geometry, and moves the mesh's bind pose into the geometric transform.
void bindSkin(FbxSceneReader& reader, const fbxfile::Object& mesh, osg::Geode& geode,
              const ControlPointVertexMap& controlPointVertexMap, osg::Matrixd& geometricTransform);

/// The morph stage: one morph target per blend-shape channel in each morph geometry, and the weight curves.
void buildMorphTargets(FbxSceneReader& reader, const fbxfile::Object& mesh, size_t controlPointCount, osg::Geode& geode,
                       const ControlPointVertexMap& controlPointVertexMap);

/// The skins and blend shapes of a mesh.
std::vector<const fbxfile::Object*> skinsOf(const fbxfile::Object& mesh);
std::vector<const fbxfile::Object*> blendShapesOf(const fbxfile::Object& mesh);
/// The bone that a cluster moves, or null.
const FbxNode* clusterBone(const fbxfile::Object& cluster);

} // namespace pluginfbx
