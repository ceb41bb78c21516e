#pragma once

#include <osgDB/ReaderWriter>

namespace pluginfbx {

/// The reader and writer of FBX files ("fbx"), binary and text, versions 7100 to 7700. It registers itself with
/// the scene graph's registry at start-up. Every call keeps its state to itself, so that calls on several threads
/// do not meet. Reading from a stream finds textures through the options' database paths and read callback.
class ReaderWriterFBX : public osgDB::ReaderWriter {
public:
    ReaderWriterFBX();

    const char* className() const override { return "FBX reader/writer"; }

    ReadResult readNode(const std::string& fileName, const osgDB::Options* options) const override;
    ReadResult readNode(std::istream& stream, const osgDB::Options* options) const override;
    WriteResult writeNode(const osg::Node& node, const std::string& fileName,
                          const osgDB::Options* options) const override;
    /// Textures are embedded, since there is no folder to put them in.
    WriteResult writeNode(const osg::Node& node, std::ostream& stream, const osgDB::Options* options) const override;

private:
    WriteResult writeScene(const osg::Node& node, std::ostream& stream, const std::string& sourceDirectory,
                           const std::string& destinationDirectory, const osgDB::Options* options) const;
};

/// A group (not a geode) without state, or a transform that does nothing, whose children can stand in its place.
bool isSimpleRootGroup(const osg::Node& node);

} // namespace pluginfbx
