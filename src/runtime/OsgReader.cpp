#include "runtime/OsgReader.h"

#include "runtime/ReadArchiveFilesCallback.h"

#include <osgDB/ReadFile>
#include <osgText/Font>

#include <sstream>

namespace nqi::LuaInterfaces {

std::string stripRootPrefix(const std::string& name)
{
    if (name.size() > 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/'))
        return name.substr(3);
    if (name.starts_with('/'))
        return name.substr(1);
    return name;
}

OsgReader::OsgReader(ArchivePtr archive, osgDB::Options* options) : archive_(std::move(archive)), options_(options)
{
    if (!options_)
        options_ = archiveReadOptions(archive_);
}

OsgReader::~OsgReader() = default;
OsgReader::OsgReader(const OsgReader& other) = default;
OsgReader& OsgReader::operator=(const OsgReader& other) = default;

osg::ref_ptr<osg::Node> OsgReader::readNodeFile(const std::string& filename) const
{
    return osgDB::readRefNodeFile(stripRootPrefix(filename), options_.get());
}

osg::ref_ptr<osg::Image> OsgReader::readImageFile(const std::string& filename) const
{
    return osgDB::readRefImageFile(stripRootPrefix(filename), options_.get());
}

osg::ref_ptr<osg::HeightField> OsgReader::readHeightFieldFile(const std::string& filename) const
{
    return osgDB::readRefHeightFieldFile(stripRootPrefix(filename), options_.get());
}

osg::ref_ptr<osg::Object> OsgReader::readObjectFile(const std::string& filename) const
{
    return osgDB::readRefObjectFile(stripRootPrefix(filename), options_.get());
}

osg::ref_ptr<osg::Shader> OsgReader::readShaderFile(const std::string& filename) const
{
    return osgDB::readRefShaderFile(stripRootPrefix(filename), options_.get());
}

osg::ref_ptr<osgText::Font> OsgReader::readFontFile(const std::string& filename) const
{
    // Kinds of archive differ in what they do for a missing name; a script gets nil from each.
    const std::string name = stripRootPrefix(filename);
    if (!archive_->hasFile(name))
        return nullptr;
    std::istringstream bytes(archive_->loadFileToString(name));
    return osgText::readRefFontStream(bytes);
}

} // namespace nqi::LuaInterfaces
