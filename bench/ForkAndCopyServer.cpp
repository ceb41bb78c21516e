// The server of the reading pairs' fork-and-copy references (ReadingBench.cpp): the least that a read in a process
// of its own takes. Like the reading server it is a small program that loads the readers, is started with their
// symbols bound, and forks a process for each socket that comes on descriptor 3; that process reads the file with the
// library's reader and sends back the bytes of what it made, with none of the reading process's limits, filter,
// checks or product.

#include "reading/Protocol.h"
#include "reading/ReadingServer.h"
#include "reading/Wire.h"

#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/Texture>
#include <osgDB/Registry>

#include <sstream>
#include <string_view>

#include <unistd.h>

namespace {

using nqi::reading::Channel;
using nqi::reading::Message;
using nqi::reading::WireReader;
using nqi::reading::WireWriter;

constexpr int serverSocket = 3;

/// What a read is sent: its kind, the file, and a model's picture.
enum class Kind : std::uint8_t { Model = 1, Picture };

/// Serves a model's texture from the bytes that came with the model.
class PictureBeside : public osgDB::ReadFileCallback {
public:
    explicit PictureBeside(std::string_view picture) : picture_(picture) {}

    osgDB::ReaderWriter::ReadResult readImage(const std::string&, const osgDB::Options*) override
    {
        std::istringstream stream{std::string(picture_)};
        return osgDB::Registry::instance()->getReaderWriterForExtension("png")->readImage(stream);
    }

private:
    std::string_view picture_;
};

/// Appends the bytes of every array, primitive set and picture of a graph: the least copy of what a read made.
class CopyOut : public osg::NodeVisitor {
public:
    CopyOut() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}

    void apply(osg::Node& node) override
    {
        copy(node.getStateSet());
        traverse(node);
    }
    void apply(osg::Drawable& drawable) override
    {
        copy(drawable.getStateSet());
        if (const osg::Geometry* geometry = drawable.asGeometry()) {
            for (const osg::Array* array : {geometry->getVertexArray(), geometry->getNormalArray(),
                                            geometry->getColorArray()})
                copy(array);
            for (const osg::ref_ptr<osg::Array>& array : geometry->getTexCoordArrayList())
                copy(array.get());
            for (const osg::ref_ptr<osg::PrimitiveSet>& primitives : geometry->getPrimitiveSetList())
                if (const osg::DrawElements* elements = primitives->getDrawElements())
                    out.raw(elements->getDataPointer(), elements->getTotalDataSize());
        }
    }
    void copy(const osg::Image* image)
    {
        if (image)
            out.raw(image->data(), image->getTotalSizeInBytes());
    }

    WireWriter out;

private:
    void copy(const osg::Array* array)
    {
        if (array)
            out.raw(array->getDataPointer(), array->getTotalDataSize());
    }
    void copy(const osg::StateSet* state)
    {
        if (!state)
            return;
        for (unsigned int unit = 0; unit < state->getNumTextureAttributeLists(); ++unit)
            if (const auto* texture = dynamic_cast<const osg::Texture*>(
                    state->getTextureAttribute(unit, osg::StateAttribute::TEXTURE)))
                copy(texture->getImage(0));
    }
};

/// The process forked for one read: reads the file with the library's reader, and sends back the bytes of what it
/// made.
[[noreturn]] void forkAndCopy(int socket)
{
    ::close(serverSocket);
    Channel channel(socket);
    const std::optional request = channel.receive();
    if (!request)
        ::_exit(1);
    WireReader in(request->body);
    const auto kind = static_cast<Kind>(in.number<std::uint8_t>());
    const std::string_view file = in.text();
    const std::string_view picture = in.text();
    osgDB::Registry& registry = *osgDB::Registry::instance();
    CopyOut copy;
    std::istringstream stream{std::string(file)};
    if (kind == Kind::Model) {
        const osg::ref_ptr options = new osgDB::Options;
        options->setReadFileCallback(new PictureBeside(picture));
        const osg::ref_ptr node = registry.getReaderWriterForExtension("osgt")->readNode(stream, options).getNode();
        node->accept(copy);
    } else {
        copy.copy(registry.getReaderWriterForExtension("png")->readImage(stream).getImage());
    }
    channel.send(Message::Product, copy.out.bytes());
    ::_exit(0);
}

} // namespace

int main()
{
    osgDB::Registry& registry = *osgDB::Registry::instance();
    for (const char* library : {"png", "osg", "serializers_osg", "deprecated_osg"})
        registry.loadLibrary(registry.createLibraryNameForExtension(library));
    nqi::reading::serveForks(forkAndCopy);
    return 0;
}
