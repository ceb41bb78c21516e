#include "FbxScenes.h"
#include "PeakMemory.h"
#include "Repetitions.h"

#include "plugins/fbx/ReaderWriterFBX.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <osg/NodeVisitor>
#include <osg/TriangleIndexFunctor>
#include <osgAnimation/AnimationManagerBase>
#include <osgDB/Registry>

#include <fstream>
#include <sstream>

namespace {

/// A file to read, and why the pair cannot be compared on it (empty when it can).
struct Input {
    std::string bytes;
    std::string problem;
};

size_t ourTriangles(osg::Node& node)
{
    struct Counter {
        size_t count = 0;
        void operator()(unsigned, unsigned, unsigned) { ++count; }
    };
    struct Visitor : osg::NodeVisitor {
        Visitor() : NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Drawable& drawable) override
        {
            osg::TriangleIndexFunctor<Counter> counter;
            drawable.accept(counter);
            count += counter.count;
        }
        size_t count = 0;
    } visitor;
    node.accept(visitor);
    return visitor.count;
}

size_t assimpTriangles(const aiScene& scene)
{
    size_t count = 0;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m)
        for (unsigned f = 0; f < scene.mMeshes[m]->mNumFaces; ++f)
            if (scene.mMeshes[m]->mFaces[f].mNumIndices >= 3)
                count += scene.mMeshes[m]->mFaces[f].mNumIndices - 2;
    return count;
}

size_t ourAnimations(osg::Node& node)
{
    const auto* manager = dynamic_cast<osgAnimation::AnimationManagerBase*>(node.getUpdateCallback());
    return manager ? manager->getAnimationList().size() : 0;
}

/// The file, checked once: both readers load it, with the same number of triangles and of animations (a reader that
/// skipped a part would be timed on less work).
Input checked(std::string bytes)
{
    Input input{std::move(bytes), {}};
    std::istringstream stream(input.bytes);
    osgDB::ReaderWriter::ReadResult ours = pluginfbx::ReaderWriterFBX().readNode(stream, nullptr);
    Assimp::Importer importer;
    const aiScene* reference = importer.ReadFileFromMemory(input.bytes.data(), input.bytes.size(), 0, "fbx");
    if (!ours.validNode())
        input.problem = "The model does not load: " + ours.message();
    else if (!reference)
        input.problem = std::string("Assimp does not load the model: ") + importer.GetErrorString();
    else if (const size_t a = ourTriangles(*ours.getNode()), b = assimpTriangles(*reference); a != b)
        input.problem = "The readers find " + std::to_string(a) + " and " + std::to_string(b) + " triangles";
    else if (const size_t a = ourAnimations(*ours.getNode()), b = reference->mNumAnimations; a != b)
        input.problem = "The readers find " + std::to_string(a) + " and " + std::to_string(b) + " animations";
    return input;
}

/// A skinned, animated sample of Debian's.
const Input& small()
{
    static const Input input = [] {
        std::ifstream file("/usr/share/assimp/models/FBX/animation_with_skeleton.fbx", std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        return checked(bytes.str());
    }();
    return input;
}

/// Made as an exporter writes them; see FbxScenes.h.
const Input& large_static()
{
    static const Input input = checked(bench::fbx::staticScene());
    return input;
}

const Input& large_skinned()
{
    static const Input input = checked(bench::fbx::skinnedScene());
    return input;
}

const Input& huge_skinned()
{
    static const Input input = checked(bench::fbx::hugeSkinnedScene());
    return input;
}

bool usable(benchmark::State& state, const Input& input)
{
    if (input.problem.empty())
        return true;
    state.SkipWithError(input.problem.c_str());
    return false;
}

/// The file, from bytes in memory, to a scene graph.
void fbx_import(benchmark::State& state, const Input& (*file)())
{
    const Input& input = file();
    if (!usable(state, input))
        return;
    pluginfbx::ReaderWriterFBX reader;
    for (auto _ : state) {
        std::istringstream stream(input.bytes);
        osgDB::ReaderWriter::ReadResult result = reader.readNode(stream, nullptr);
        if (!result.validNode())
            state.SkipWithError("The model does not load");
        benchmark::DoNotOptimize(result.getNode());
    }
    state.counters["MB"] = static_cast<double>(input.bytes.size()) / 1e6;
}
BENCHMARK_CAPTURE(fbx_import, small, small)->Apply(bench::shortRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fbx_import, large_static, large_static)
    ->Apply(bench::shortRepetitions)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fbx_import, large_skinned, large_skinned)
    ->Apply(bench::shortRepetitions)
    ->Unit(benchmark::kMillisecond);

bool readByAssimp(const Input& input)
{
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(input.bytes.data(), input.bytes.size(), 0, "fbx");
    benchmark::DoNotOptimize(scene);
    return scene != nullptr;
}

/// Assimp importing the same bytes, without post-processing.
void fbx_import_ref(benchmark::State& state, const Input& (*file)())
{
    const Input& input = file();
    if (!usable(state, input))
        return;
    for (auto _ : state)
        if (!readByAssimp(input))
            state.SkipWithError("The model does not load");
}
BENCHMARK_CAPTURE(fbx_import_ref, small, small)->Apply(bench::shortRepetitions)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fbx_import_ref, large_static, large_static)
    ->Apply(bench::shortRepetitions)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fbx_import_ref, large_skinned, large_skinned)
    ->Apply(bench::shortRepetitions)
    ->Unit(benchmark::kMillisecond);

/// The peak of memory while the file is read, in a pair of its own: its counters give the growth of the resident
/// memory's peak during one read of ours and of Assimp's, measured one after the other in this process.
void fbx_peak(benchmark::State& state, const Input& (*file)())
{
    const Input& input = file();
    if (!usable(state, input))
        return;
    pluginfbx::ReaderWriterFBX reader;
    const auto read = [&] {
        std::istringstream stream(input.bytes);
        if (!reader.readNode(stream, nullptr).validNode())
            state.SkipWithError("The model does not load");
    };
    for (auto _ : state)
        read();
    constexpr double megabyte = 1e6;
    const double ours = bench::peakGrowthOf(read);
    const double assimp = bench::peakGrowthOf([&] { readByAssimp(input); });
    state.counters["peak_MB"] = ours / megabyte;
    state.counters["assimp_peak_MB"] = assimp / megabyte;
    state.counters["peak_over_assimp"] = ours / assimp;
    state.counters["MB"] = static_cast<double>(input.bytes.size()) / megabyte;
}
BENCHMARK_CAPTURE(fbx_peak, huge_skinned, huge_skinned)->Unit(benchmark::kMillisecond)->Iterations(1);

/// Assimp's import, timed as fbx_import_ref times it; the peaks are the counters of fbx_peak.
void fbx_peak_ref(benchmark::State& state, const Input& (*file)())
{
    fbx_import_ref(state, file);
}
BENCHMARK_CAPTURE(fbx_peak_ref, huge_skinned, huge_skinned)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
