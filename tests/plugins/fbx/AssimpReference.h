#pragma once

#include <osg/BoundingBox>

#include <filesystem>
#include <string>

namespace test {

/// What Assimp, with none of its post-processing, finds in a model file.
struct AssimpFacts {
    bool loaded = false;
    size_t triangles = 0;       ///< A polygon of n corners counts n - 2.
    osg::BoundingBox bounds;    ///< Of every mesh's vertices, placed by their nodes.
};

AssimpFacts readWithAssimp(const std::filesystem::path& path);

} // namespace test
