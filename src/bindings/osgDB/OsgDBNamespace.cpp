/*
 * Gives scripts osgDB's file readers and writers, its options, the registry and the database
 * pager. Each reader and writer comes in two forms: the shorter uses the registry's options, the
 * longer uses those of the caller.
 */
#include "bindings/osgDB/OsgDBNamespace.h"

#include "bindings/osg/ChargedData.h"
#include "bindings/osg/Conversions.h"
#include "lua/Declare.h"

#include <osgDB/DatabasePager>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>

namespace nqlua {
namespace {

using osgDB::DatabasePager;
using osgDB::Options;
using osgDB::Registry;

// Asks the registry on each call, so options installed there later take effect at once. The result
// may be null, which osgDB accepts as no options.
const Options* defaultOptions()
{
    return Registry::instance()->getOptions();
}

// Options from the caller replace the registry's and are not merged with them; a null pointer is
// passed on and not exchanged for the defaults. The readers return a ref_ptr, so a loaded object
// that nobody keeps is freed, and a failed read yields null. Both image readers pass their result
// through chargedImage together with the calling script, so a new image reader should do the same.
void declareOsgDB(LibraryIndex& index)
{
    using Name = const std::string&;

    // clang-format off
    Class<Options, Bases<osg::Object>>(index, "osgDB.Options")
        .constructor<>()
        .constructor<Name>("str")
        .method("setOptionString", &Options::setOptionString, "str");

    Class<Registry, Bases<osg::Referenced>>(index, "osgDB.Registry")
        .function("instance", [] { return Registry::instance(); });

    // create() returns a bare pointer, and wrapping it in a ref_ptr at once gives the new pager an
    // owner. prototype() returns the one shared pager that create() clones, so changes to it
    // affect pagers made later.
    Class<DatabasePager, Bases<osg::Referenced>>(index, "osgDB.DatabasePager")
        .function("create", [] { return osg::ref_ptr<DatabasePager>(DatabasePager::create()); })
        .function("prototype", [] { return DatabasePager::prototype().get(); });

    // The writers do not tell whether they wrote.
    Functions(index, "osgDB")
        .function("readNodeFile", [](Name filename) { return osgDB::readRefNodeFile(filename, defaultOptions()); }, "filename")
        .function("readNodeFile", [](Name filename, const Options* options) { return osgDB::readRefNodeFile(filename, options); }, "filename", "options")
        .function("readImageFile", [](CallingScript script, Name filename) { return chargedImage(script, osgDB::readRefImageFile(filename, defaultOptions())); }, "filename")
        .function("readImageFile", [](CallingScript script, Name filename, const Options* options) { return chargedImage(script, osgDB::readRefImageFile(filename, options)); }, "filename", "options")
        .function("writeNodeFile", [](const osg::Node& node, Name filename) { osgDB::writeNodeFile(node, filename, defaultOptions()); }, "node", "filename")
        .function("writeNodeFile", [](const osg::Node& node, Name filename, const Options* options) { osgDB::writeNodeFile(node, filename, options); }, "node", "filename", "options")
        .function("writeImageFile", [](const osg::Image& img, Name filename) { osgDB::writeImageFile(img, filename, defaultOptions()); }, "img", "filename")
        .function("writeImageFile", [](const osg::Image& img, Name filename, const Options* options) { osgDB::writeImageFile(img, filename, options); }, "img", "filename", "options");
    // clang-format on
}

} // namespace

void registerOsgDBNamespace(LibraryIndex& index)
{
    index.include<declareOsgDB>();
}

} // namespace nqlua
