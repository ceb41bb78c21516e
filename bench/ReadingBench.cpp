#include "packages/DirArchive.h"
#include "runtime/OsgReader.h"
#include "support/Files.h"

#include <benchmark/benchmark.h>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Texture2D>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <cmath>
#include <sstream>

namespace {

constexpr int gridSide = 128;     // Quads a side: 16,641 vertices with normals and UVs, as a package's model has.
constexpr int pictureSide = 1024; // Of its texture, a PNG of noise-like pixels.

/// A package of one textured model and its picture.
struct Sample {
    Sample()
    {
        osg::ref_ptr image = new osg::Image;
        image->allocateImage(pictureSide, pictureSide, 1, GL_RGB, GL_UNSIGNED_BYTE);
        for (unsigned int i = 0; i < image->getTotalSizeInBytes(); ++i)
            image->data()[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
        osgDB::writeImageFile(*image, (folder / "skin.png").string());
        image->setFileName("skin.png");

        osg::ref_ptr vertices = new osg::Vec3Array;
        osg::ref_ptr normals = new osg::Vec3Array;
        osg::ref_ptr coordinates = new osg::Vec2Array;
        osg::ref_ptr indices = new osg::DrawElementsUInt(GL_TRIANGLES);
        for (int y = 0; y <= gridSide; ++y)
            for (int x = 0; x <= gridSide; ++x) {
                vertices->push_back({float(x), float(y), std::sin(float(x * y) * 0.01f)});
                normals->push_back({0, 0, 1});
                coordinates->push_back({float(x) / gridSide, float(y) / gridSide});
            }
        for (int y = 0; y < gridSide; ++y)
            for (int x = 0; x < gridSide; ++x) {
                const GLuint corner = GLuint(y * (gridSide + 1) + x);
                for (const GLuint index : {corner, corner + 1, corner + gridSide + 2, corner, corner + gridSide + 2,
                                           corner + gridSide + 1})
                    indices->push_back(index);
            }
        osg::ref_ptr geometry = new osg::Geometry;
        geometry->setVertexArray(vertices);
        geometry->setNormalArray(normals, osg::Array::BIND_PER_VERTEX);
        geometry->setTexCoordArray(0, coordinates, osg::Array::BIND_PER_VERTEX);
        geometry->addPrimitiveSet(indices);
        osg::ref_ptr geode = new osg::Geode;
        geode->addDrawable(geometry);
        geode->getOrCreateStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(image));
        osgDB::writeNodeFile(*geode, (folder / "model.osgt").string(), new osgDB::Options("WriteImageHint=UseExternal"));
    }

    test::TemporaryDirectory folder;
};

const Sample& sample()
{
    static const Sample instance;
    return instance;
}

/// The model and its texture through the package's route: screened, read in a reading process, rebuilt from its
/// product and converted for the composed programs.
void package_model_read(benchmark::State& state)
{
    const nqi::LuaInterfaces::OsgReader reader(new nqi::DirArchive(sample().folder.path()));
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.readNodeFile("model.osgt"));
}

/// The same bytes through the library's readers in this process, the texture found beside the model, with no screen,
/// no conversion and no process of its own.
void package_model_read_ref(benchmark::State& state)
{
    const std::string model = test::readFile(sample().folder / "model.osgt");
    osgDB::ReaderWriter* reader = osgDB::Registry::instance()->getReaderWriterForExtension("osgt");
    const osg::ref_ptr options = new osgDB::Options;
    options->getDatabasePathList().push_back(sample().folder.path().string());
    for (auto _ : state) {
        std::istringstream stream(model);
        benchmark::DoNotOptimize(reader->readNode(stream, options).getNode());
    }
}

/// The picture alone through the package's route.
void package_picture_read(benchmark::State& state)
{
    const nqi::LuaInterfaces::OsgReader reader(new nqi::DirArchive(sample().folder.path()));
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.readImageFile("skin.png"));
}

void package_picture_read_ref(benchmark::State& state)
{
    const std::string picture = test::readFile(sample().folder / "skin.png");
    osgDB::ReaderWriter* reader = osgDB::Registry::instance()->getReaderWriterForExtension("png");
    for (auto _ : state) {
        std::istringstream stream(picture);
        benchmark::DoNotOptimize(reader->readImage(stream).getImage());
    }
}

BENCHMARK(package_model_read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(package_model_read_ref)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(package_picture_read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(package_picture_read_ref)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
namespace {
void tmp_tiny_read(benchmark::State& state)
{
    osg::ref_ptr image = new osg::Image;
    image->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    osgDB::writeImageFile(*image, (sample().folder / "tiny.png").string());
    const nqi::LuaInterfaces::OsgReader reader(new nqi::DirArchive(sample().folder.path()));
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.readImageFile("tiny.png"));
}
BENCHMARK(tmp_tiny_read)->Unit(benchmark::kMillisecond)->UseRealTime();
}
#include "runtime/ReadScreen.h"
#include "packages/DirArchive.h"
namespace {
void tmp_screen(benchmark::State& state)
{
    const std::string model = test::readFile(sample().folder / "model.osgt");
    for (auto _ : state)
        benchmark::DoNotOptimize(nqi::ReadScreen::refusal("model.osgt", model));
}
BENCHMARK(tmp_screen)->Unit(benchmark::kMillisecond)->UseRealTime();
void tmp_screen_png(benchmark::State& state)
{
    const std::string model = test::readFile(sample().folder / "skin.png");
    for (auto _ : state)
        benchmark::DoNotOptimize(nqi::ReadScreen::refusal("skin.png", model));
}
BENCHMARK(tmp_screen_png)->Unit(benchmark::kMillisecond)->UseRealTime();
void tmp_load(benchmark::State& state)
{
    nqi::DirArchive archive(sample().folder.path());
    for (auto _ : state)
        benchmark::DoNotOptimize(archive.loadFileToString("model.osgt"));
}
BENCHMARK(tmp_load)->Unit(benchmark::kMillisecond)->UseRealTime();
}
