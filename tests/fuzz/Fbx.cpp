#include "Entries.h"
#include "plugins/fbx/ReaderWriterFBX.h"

#include <osg/Notify>
#include <osgDB/Options>

#include <sstream>

namespace fuzz {

namespace {

/// Keeps the reader off the disk: a file that the bytes name is not there.
class NoFiles : public osgDB::ReadFileCallback {
public:
    osgDB::ReaderWriter::ReadResult readImage(const std::string&, const osgDB::Options*) override
    {
        return osgDB::ReaderWriter::ReadResult::FILE_NOT_FOUND;
    }
    osgDB::ReaderWriter::ReadResult readNode(const std::string&, const osgDB::Options*) override
    {
        return osgDB::ReaderWriter::ReadResult::FILE_NOT_FOUND;
    }
};

} // namespace

bool readFbx(Bytes bytes)
{
    static const bool quiet = [] {
        osg::setNotifyLevel(osg::FATAL);
        return true;
    }();
    (void)quiet;
    static const osg::ref_ptr<osgDB::Options> options = [] {
        osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
        options->setReadFileCallback(new NoFiles);
        return options;
    }();
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    return pluginfbx::ReaderWriterFBX().readNode(stream, options.get()).success();
}

} // namespace fuzz
