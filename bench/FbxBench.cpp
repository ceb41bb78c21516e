#include "plugins/fbx/ReaderWriterFBX.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <osgDB/Registry>

#include <fstream>
#include <sstream>

namespace {

/// A skinned, animated sample of Debian's.
const char* const model = "/usr/share/assimp/models/FBX/animation_with_skeleton.fbx";

std::string modelBytes()
{
    std::ifstream file(model, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

/// The file, from bytes in memory, to a scene graph.
void fbx_import(benchmark::State& state)
{
    const std::string bytes = modelBytes();
    pluginfbx::ReaderWriterFBX reader;
    for (auto _ : state) {
        std::istringstream stream(bytes);
        osgDB::ReaderWriter::ReadResult result = reader.readNode(stream, nullptr);
        if (!result.validNode())
            state.SkipWithError("The model does not load");
        benchmark::DoNotOptimize(result.getNode());
    }
}
BENCHMARK(fbx_import)->Unit(benchmark::kMillisecond);

/// Assimp importing the same bytes, without post-processing.
void fbx_import_ref(benchmark::State& state)
{
    const std::string bytes = modelBytes();
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "fbx");
        if (!scene)
            state.SkipWithError("The model does not load");
        benchmark::DoNotOptimize(scene);
    }
}
BENCHMARK(fbx_import_ref)->Unit(benchmark::kMillisecond);

} // namespace
