#pragma once

#include <osg/BoundingBox>
#include <osg/Node>

#include <filesystem>
#include <string>

namespace test {

/// What Assimp, with none of its post-processing, finds in a model file: the facts by which tests compare.
struct AssimpFacts {
    bool loaded = false;
    size_t triangles = 0;    ///< A polygon of n corners counts n - 2.
    osg::BoundingBox bounds; ///< Of every mesh's vertices, placed by their nodes.
    std::string error = {};  ///< Why it did not load.
};

AssimpFacts readWithAssimp(const std::filesystem::path& path);

/// The same facts of a scene graph. Rig geometries count in their bind pose.
AssimpFacts sceneFacts(osg::Node& node);

} // namespace test
