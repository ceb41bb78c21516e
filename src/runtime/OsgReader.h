#pragma once

#include "packages/FilesArchive.h"

#include <osg/ref_ptr>

#include <string>

namespace osg {
class HeightField;
class Image;
class Node;
class Object;
class Shader;
} // namespace osg

namespace osgDB {
class Options;
}

namespace osgText {
class Font;
}

namespace nqi::LuaInterfaces {

/// Drops one drive prefix ("C:/", "C:\") or one leading '/' from a file name; nothing else of it changes.
std::string stripRootPrefix(const std::string& name);

/// Reads scene files of the package by name, never from the disk; published to scripts as "osgReader". Copies share
/// the read options, so that a change of them applies to every later read. Results are null where there is no such
/// file or no reader for it. Used on the thread of its VM.
class OsgReader {
public:
    /// Without options it reads with archiveReadOptions().
    explicit OsgReader(ArchivePtr archive, osgDB::Options* options = nullptr);
    ~OsgReader();

    OsgReader(const OsgReader& other);
    OsgReader& operator=(const OsgReader& other);

    osgDB::Options* getReadOptions() const { return options_.get(); }

    /// Converted for the composed programs.
    osg::ref_ptr<osg::Node> readNodeFile(const std::string& filename) const;
    osg::ref_ptr<osg::Image> readImageFile(const std::string& filename) const;
    osg::ref_ptr<osg::HeightField> readHeightFieldFile(const std::string& filename) const;
    osg::ref_ptr<osg::Object> readObjectFile(const std::string& filename) const;
    osg::ref_ptr<osg::Shader> readShaderFile(const std::string& filename) const;

    /// A TrueType or other FreeType font, whatever the file's extension, tried in a reading process before it is
    /// opened here; null for a name the archive lacks and for a font refused (with its record).
    osg::ref_ptr<osgText::Font> readFontFile(const std::string& filename) const;

private:
    ArchivePtr archive_;
    osg::ref_ptr<osgDB::Options> options_;
};

} // namespace nqi::LuaInterfaces
