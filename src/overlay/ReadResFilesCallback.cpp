/*
 * Serves osgDB read requests from the resource registry instead of the file system. Each override
 * passes readResource() a small function that calls the matching read of the plug-in;
 * readResource() finds the bytes and the plug-in and wraps the bytes in a stream. Only nodes are
 * worked on after reading.
 */
#include "overlay/ReadResFilesCallback.h"

#include "packages/Resources.h"
#include "scene/shaders/UniformSetVisitor.h"

#include <osgDB/Registry>

#include <sstream>

namespace nqi {

namespace {

using ReadResult = osgDB::ReaderWriter::ReadResult;

/// Hands the resource's bytes to the plug-in of its extension.
template <class Read>
ReadResult readResource(const std::string& name, Read read)
{
    const ResourceRegistry& registry = ResourceRegistry::instance();
    const auto dot = name.rfind('.');
    // The registry is asked first, so an unknown name does not make osgDB look for, and perhaps
    // load, a plug-in.
    if (!registry.hasResource(name) || dot == std::string::npos)
        return ReadResult::FILE_NOT_HANDLED;
    // The extension is what follows the last dot, "png" for "images/play.png". The registry owns
    // the reader.
    osgDB::ReaderWriter* reader = osgDB::Registry::instance()->getReaderWriterForExtension(name.substr(dot + 1));
    if (!reader)
        return ReadResult::FILE_NOT_HANDLED;
    // The stream holds its own copy of the bytes. The plug-in gets no file name with it, only the
    // caller's options.
    std::istringstream stream(std::string(registry.getResource(name)));
    return read(*reader, stream);
}

} // namespace

ReadResult ReadResFilesCallback::readObject(const std::string& name, const osgDB::Options* options)
{
    return readResource(
        name, [&](osgDB::ReaderWriter& reader, std::istream& stream) { return reader.readObject(stream, options); });
}

ReadResult ReadResFilesCallback::readImage(const std::string& name, const osgDB::Options* options)
{
    return readResource(
        name, [&](osgDB::ReaderWriter& reader, std::istream& stream) { return reader.readImage(stream, options); });
}

ReadResult ReadResFilesCallback::readHeightField(const std::string& name, const osgDB::Options* options)
{
    return readResource(name, [&](osgDB::ReaderWriter& reader, std::istream& stream) {
        return reader.readHeightField(stream, options);
    });
}

ReadResult ReadResFilesCallback::readNode(const std::string& name, const osgDB::Options* options)
{
    return readResource(name, [&](osgDB::ReaderWriter& reader, std::istream& stream) {
        ReadResult result = reader.readNode(stream, options);
        // A failed read has no node, and its result goes back unchanged.
        if (osg::Node* node = result.getNode()) {
            // The visitor's first node must be a group.
            const osg::ref_ptr holder = new osg::Group;
            holder->addChild(node);
            NQosgUtil::UniformSetVisitor visitor;
            holder->accept(visitor);
            // Detaches the node, so the caller gets it without a leftover parent. `result` holds a
            // reference, which keeps the node alive when the group lets go of it.
            holder->removeChild(node);
        }
        return result;
    });
}

ReadResult ReadResFilesCallback::readShader(const std::string& name, const osgDB::Options* options)
{
    return readResource(
        name, [&](osgDB::ReaderWriter& reader, std::istream& stream) { return reader.readShader(stream, options); });
}

} // namespace nqi
