/*
 * Reads models, pictures, height fields, shaders, fonts and other objects of a package by name.
 * Each read first strips a root prefix, and all but the font's then go through the osgDB registry
 * with options whose callback leads to the archive. The template reported() narrows the result to
 * the wanted type and records a failure that has no record yet. Fonts bypass the registry and go
 * to readPackageFont().
 */
#include "runtime/OsgReader.h"

#include "foundation/Logger.h"
#include "runtime/ReadArchiveFilesCallback.h"

#include <osg/Shape>
#include <osg/Shader>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgText/Font>

#include <sstream>

namespace nqi::LuaInterfaces {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.OsgReader");

/// A script gets nil for a file it cannot have; the author learns which file and why, in one record: a read that
/// the archive's reader refused has its record already.
template <class Object>
osg::ref_ptr<Object> reported(osgDB::ReaderWriter::ReadResult result, const FilesArchive& archive,
                              const std::string& name, const char* kind)
{
    // A file that was read but holds another type also becomes null here, and is then recorded as
    // unreadable for the wanted kind.
    osg::ref_ptr object = dynamic_cast<Object*>(result.getObject());
    if (!object && !result.error()) {
        if (archive.hasFile(name))
            logger.warn() << "The package's file `" << name << "' cannot be read as " << kind;
        else
            logger.warn() << "The package has no file `" << name << "' to read as " << kind;
    }
    return object;
}

osgDB::Registry& registry()
{
    return *osgDB::Registry::instance();
}

} // namespace

std::string stripRootPrefix(const std::string& name)
{
    // A longer name than the bare prefix is required, which also keeps the indexing in range:
    // "C:/a.osg" becomes "a.osg", while "C:/" stays as it is.
    if (name.size() > 3 && name[1] == ':' && (name[2] == '\\' || name[2] == '/'))
        return name.substr(3);
    // One slash goes, so "//a.osg" becomes "/a.osg".
    if (name.starts_with('/'))
        return name.substr(1);
    return name;
}

OsgReader::OsgReader(ArchivePtr archive, osgDB::Options* options) : archive_(std::move(archive)), options_(options)
{
    // Uses the member, since the parameter was moved from in the initializer list.
    if (!options_)
        options_ = archiveReadOptions(archive_);
}

// Defined here because the header only declares osgDB::Options, and releasing or copying the
// ref_ptr needs the whole type.
OsgReader::~OsgReader() = default;
OsgReader::OsgReader(const OsgReader& other) = default;
OsgReader& OsgReader::operator=(const OsgReader& other) = default;

osg::ref_ptr<osg::Node> OsgReader::readNodeFile(const std::string& filename) const
{
    const std::string name = stripRootPrefix(filename);
    return reported<osg::Node>(registry().readNode(name, options_.get()), *archive_, name, "a model");
}

osg::ref_ptr<osg::Image> OsgReader::readImageFile(const std::string& filename) const
{
    const std::string name = stripRootPrefix(filename);
    return reported<osg::Image>(registry().readImage(name, options_.get()), *archive_, name, "a picture");
}

osg::ref_ptr<osg::HeightField> OsgReader::readHeightFieldFile(const std::string& filename) const
{
    const std::string name = stripRootPrefix(filename);
    return reported<osg::HeightField>(registry().readHeightField(name, options_.get()), *archive_, name,
                                     "a height field");
}

osg::ref_ptr<osg::Object> OsgReader::readObjectFile(const std::string& filename) const
{
    const std::string name = stripRootPrefix(filename);
    return reported<osg::Object>(registry().readObject(name, options_.get()), *archive_, name, "an object");
}

osg::ref_ptr<osg::Shader> OsgReader::readShaderFile(const std::string& filename) const
{
    const std::string name = stripRootPrefix(filename);
    return reported<osg::Shader>(registry().readShader(name, options_.get()), *archive_, name, "a shader");
}

osg::ref_ptr<osgText::Font> OsgReader::readFontFile(const std::string& filename) const
{
    // Kinds of archive differ in what they do for a missing name; a script gets nil from each.
    const std::string name = stripRootPrefix(filename);
    // The empty result carries no error, so reported() finds the name absent and writes the record
    // for a missing file.
    if (!archive_->hasFile(name))
        return reported<osgText::Font>({}, *archive_, name, "a font");
    std::string refusal;
    // The refusal is known only here, so this failure is recorded directly and not through
    // reported().
    osg::ref_ptr font = readPackageFont(*archive_, name, refusal);
    if (!font)
        logger.warn() << "The package's file `" << name << "' cannot be read as a font: " << refusal;
    return font;
}

} // namespace nqi::LuaInterfaces
