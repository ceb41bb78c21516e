#pragma once

#include <osgDB/Callbacks>

namespace nqi {

/// Reads objects, images, height fields, nodes and shaders from the files compiled into the program, by their
/// registered names ("images/play.png"); nodes get the shader vocabulary. A name that is not registered, or whose
/// extension no plug-in reads, is not handled. Archives are not served.
class ReadResFilesCallback : public osgDB::ReadFileCallback {
public:
    osgDB::ReaderWriter::ReadResult readObject(const std::string& name, const osgDB::Options* options) override;
    osgDB::ReaderWriter::ReadResult readImage(const std::string& name, const osgDB::Options* options) override;
    osgDB::ReaderWriter::ReadResult readHeightField(const std::string& name, const osgDB::Options* options) override;
    osgDB::ReaderWriter::ReadResult readNode(const std::string& name, const osgDB::Options* options) override;
    osgDB::ReaderWriter::ReadResult readShader(const std::string& name, const osgDB::Options* options) override;
};

} // namespace nqi
