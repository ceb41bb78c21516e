#include "packages/DirArchive.h"
#include "reading/Protocol.h"
#include "reading/Wire.h"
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
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using nqi::reading::Channel;
using nqi::reading::Message;
using nqi::reading::WireReader;
using nqi::reading::WireWriter;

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

/// The descriptor on which the fork-and-copy server finds its socket, as the reading server does.
constexpr int serverSocket = 3;

/// What a fork-and-copy read is sent (ForkAndCopyServer.cpp).
enum class Kind : std::uint8_t { Model = 1, Picture };

/// The server of the fork-and-copy references, nq_fork_and_copy beside this program: like the reading server, a small
/// program that has loaded the readers and bound their symbols, and forks a process for each socket sent to it.
class ForkAndCopyServer {
public:
    ForkAndCopyServer()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            throw std::runtime_error("no socket for the fork-and-copy server");
        socket_ = ends[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], serverSocket);
        const std::string program =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "nq_fork_and_copy").string();
        char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
        std::vector<std::string> variables{"LD_BIND_NOW=1", "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"};
        for (char** variable = environ; *variable; ++variable)
            variables.emplace_back(*variable);
        std::vector<char*> pointers;
        for (std::string& variable : variables)
            pointers.push_back(variable.data());
        pointers.push_back(nullptr);
        const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments, pointers.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (spawned != 0)
            throw std::runtime_error("the fork-and-copy server does not start");
    }

    ~ForkAndCopyServer()
    {
        ::close(socket_);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    /// Forks a process for the read, sends it the file (and a model's picture) and takes back its bytes.
    std::string read(Kind kind, std::string_view file, std::string_view picture) const
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            throw std::runtime_error("no socket for a read");
        const bool sent = nqi::reading::sendDescriptor(socket_, ends[1], "read");
        ::close(ends[1]);
        const auto started = sent ? nqi::reading::receiveDescriptor(socket_) : std::nullopt;
        if (!started || started->first < 0)
            throw std::runtime_error("the fork-and-copy server forks no process");
        ::close(started->first);
        Channel channel(ends[0]);
        WireWriter request;
        request.number(static_cast<std::uint8_t>(kind));
        request.text(file);
        request.text(picture);
        channel.send(Message::Read, request.bytes());
        std::optional answer = channel.receive();
        ::close(ends[0]);
        if (!answer || answer->body.empty())
            throw std::runtime_error("the forked read hands nothing back");
        return std::move(answer->body);
    }

private:
    int socket_ = -1;
    pid_t pid_ = 0;
};

const ForkAndCopyServer& forkAndCopyServer()
{
    static const ForkAndCopyServer instance;
    return instance;
}

/// The model through the package's route, against the least that a read in a process of its own takes: a fork of a
/// server that has loaded and bound the readers, the library's reader on the same bytes there (the texture given with
/// the model), and a copy of the arrays and pixels that it made back through a socket.
void package_model_route(benchmark::State& state)
{
    package_model_read(state);
}

void package_model_route_ref(benchmark::State& state)
{
    const std::string model = test::readFile(sample().folder / "model.osgt");
    const std::string picture = test::readFile(sample().folder / "skin.png");
    for (auto _ : state)
        benchmark::DoNotOptimize(forkAndCopyServer().read(Kind::Model, model, picture));
}

/// The picture through the package's route, against a fork, the library's PNG reader and a copy of its pixels.
void package_picture_route(benchmark::State& state)
{
    package_picture_read(state);
}

void package_picture_route_ref(benchmark::State& state)
{
    const std::string picture = test::readFile(sample().folder / "skin.png");
    for (auto _ : state)
        benchmark::DoNotOptimize(forkAndCopyServer().read(Kind::Picture, picture, {}));
}

BENCHMARK(package_model_read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(package_model_read_ref)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(package_picture_read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(package_picture_read_ref)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(package_model_route)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(package_model_route_ref)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(package_picture_route)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(package_picture_route_ref)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
