/*
 * Publishes the content runtime to Lua as the classes, enumeration and free functions of the "nqi"
 * namespace. registerNqiNamespace() hands two declaring functions to the library index, and
 * declareNqi() fills the tables that tie script names to C++ members. Where a member's own
 * signature does not suit a script, a small function or lambda stands between: it converts a
 * result, charges pixels to the calling script, turns an exception into a returned false, or fills
 * in an argument. The bound objects hold the state; the functions here keep none of their own.
 */
#include "runtime/NqiNamespace.h"

#include "bindings/nqxml/WriterBinding.h"
#include "bindings/osg/ChargedData.h"
#include "foundation/Logger.h"
#include "foundation/StreamName.h"
#include "lua/Declare.h"
#include "lua/StdNamespace.h"
#include "nqxml/Writer.h"
#include "packages/ArchiveSaverRegistry.h"
#include "packages/InplaceArchive.h"
#include "runtime/Archive.h"
#include "runtime/CameraCapture.h"
#include "runtime/Config.h"
#include "runtime/NQAR.h"
#include "runtime/NqiConversions.h"
#include "runtime/OsgReader.h"
#include "runtime/Sys.h"

#include "nqar2/VideoTexture.h"

#include <osg/Image>
#include <osg/Node>
#include <osg/Shader>
#include <osg/Shape>
#include <osgDB/Options>
#include <osgText/Font>

#include <sstream>

namespace nqlua {

/// Archives are never lent to a call, so the operations that loans need stay empty.
constexpr Counter archiveCounter{
    .count = nullptr,
    .ref = [](const void* identity) { static_cast<const nqi::FilesArchive*>(identity)->ref(); },
    .unref = [](const void* identity) { static_cast<const nqi::FilesArchive*>(identity)->unref(); },
    .unrefNoDelete = nullptr,
};

} // namespace nqlua

namespace nqi {
namespace {

using namespace LuaInterfaces;
using NQ::Logger::Level;
using nqlua::Bases;
using nqlua::Class;
using nqlua::notNil;

// The category of the records that scripts write through the log functions of "nqi"; a failed
// save() is recorded under it too.
const auto& scriptLogger = NQ::Logger::Registry::category("nq_nqi.lua");

// Each pair goes out as a tuple of two numbers: the function "version" gives 3 and 0, and the
// method "apiversion" of nqi.Sys gives 1 and 1.
constexpr int version[] = {3, 0};
constexpr int apiVersion[] = {1, 1};

/// Read in place: the log takes what it needs for a script's record even where the program was refused memory for the
/// script, which can then still tell of it.
template <Level level>
void log(std::string_view msg)
{
    scriptLogger.stream(level) << msg;
}

// Copies the archive's std::list into a vector, in the archive's order, because the vector is what
// the binding returns.
std::vector<std::string> getFilesList(const FilesArchive& self)
{
    const std::list<std::string> names = self.getFilesList();
    return {names.begin(), names.end()};
}

/// An object read for the script that is a picture has its pixels counted as the script's.
osg::ref_ptr<osg::Object> readChargedObject(const OsgReader& self, nqlua::CallingScript script,
                                            const std::string& filename)
{
    // A failed read gives null, which the cast below lets through: nothing is charged then, and
    // the script gets the null.
    osg::ref_ptr<osg::Object> object = self.readObjectFile(filename);
    if (auto* image = dynamic_cast<osg::Image*>(object.get()))
        nqlua::chargeData(script, *image, nqlua::ownedPixelBytes(*image));
    return object;
}

/// The stream keeps the file's name, which readers of its bytes give in their messages.
void loadFile(const FilesArchive& self, const std::string& filename, std::ostream& stream)
{
    NQ::setStreamName(stream, filename);
    self.loadFile(filename, stream);
}

/// Records the failure instead of raising it.
bool save(const FilesArchive& self, const std::string& filename)
try {
    // The handlers belong to the function's own try block, so whatever is thrown here, derived
    // from std::exception or not, ends as a record and a false, and a script needs only to test
    // the result.
    ArchiveSaverRegistry::instance().save(self, filename);
    return true;
} catch (const std::exception& error) {
    scriptLogger.err() << "Archive saving failed: " << error.what();
    return false;
} catch (...) {
    scriptLogger.err() << "Archive saving failed";
    return false;
}

/// Everything written becomes the entry's content. Where the entry exists already, the writing goes nowhere.
std::shared_ptr<nqxml::Writer> getXmlWriterToNewFile(InplaceArchive& self, const std::string& fileNameInArchive)
{
    // The archive gets the stream while it is still empty, and the writer shares it. What the
    // script writes after this call therefore lands in the buffer that the archive already holds,
    // and the shared pointer keeps that buffer alive for whichever of the two lasts longer.
    const auto stream = std::make_shared<std::stringstream>();
    self.addNewFile(stream, fileNameInArchive);
    return std::make_shared<nqxml::Writer>(stream);
}

// Widens the pointer to osg::Geode, so that the binding sees a plain geode and not
// nqar::VideoQuad, for which no class is declared below. A null quad stays null.
osg::ref_ptr<osg::Geode> geode(const osg::ref_ptr<nqar::VideoQuad>& quad)
{
    return quad;
}

// A member pointer is bound where the C++ signature serves as it is, a lambda or free function
// where it does not. The strings after a callable name its parameters in order, so a parameter
// added in C++ needs its name here; the object itself and a nqlua::CallingScript get none. A
// method name declared twice has two forms with different parameters.
void declareNqi(nqlua::LibraryIndex& index)
{
    // clang-format off
    Class<Config>(index, "nqi.Config")
        .method("countKeys", &Config::countKeys)
        .method("getKeyValue", &Config::getKeyValue, "idx")
        .method("getSubTreeByIndex", &Config::getSubTreeByIndex, "idx")
        .method("getSubTreeByKey", &Config::getSubTreeByKey, "key")
        .method("getValue", &Config::getValue, "key")
        .method("name", &Config::name)
        .method("valid", &Config::valid)
        .method("value", &Config::value);

    nqlua::Enum<AREngine::EventType>(index, "nqi.nqar.EventType")
        .value("VISIBLE_MARKERS_CHANGED", AREngine::VISIBLE_MARKERS_CHANGED)
        .value("CAMERA_OFF", AREngine::CAMERA_OFF);

    Class<NQAR>(index, "nqi.nqar")
        .confinedToThread()
        .method("countVisibleMarkers", &NQAR::countVisibleMarkers)
        .method("handleEvents", &NQAR::handleEvents, "eventType", "f")
        .method("modelsRoot", &NQAR::modelsRoot)
        .method("sceneRoot", &NQAR::sceneRoot);

    // Pictures are charged to the script on both ways in: readImageFile goes through
    // chargedImage(), and readObjectFile through readChargedObject(), since an object file may
    // turn out to hold a picture. The other reads are bound straight to OsgReader.
    Class<OsgReader>(index, "nqi.OsgReader")
        .confinedToThread()
        .method("getReadOptions", &OsgReader::getReadOptions)
        .method("readFontFile", &OsgReader::readFontFile, "filename")
        .method("readHeightFieldFile", &OsgReader::readHeightFieldFile, "filename")
        .method("readImageFile", [](const OsgReader& self, nqlua::CallingScript script, const std::string& filename) { return nqlua::chargedImage(script, self.readImageFile(filename)); }, "filename")
        .method("readNodeFile", &OsgReader::readNodeFile, "filename")
        .method("readObjectFile", readChargedObject, "filename")
        .method("readShaderFile", &OsgReader::readShaderFile, "filename");

    // Both forms of captureSelectedVideo pass their quad through geode(); the one without
    // arguments leaves the flipping to the C++ overload that takes none.
    Class<CameraCapture>(index, "nqi.CameraCapture")
        .confinedToThread()
        .method("captureSelectedVideo", [](CameraCapture& self) { return geode(self.captureSelectedVideo()); })
        .method("captureSelectedVideo", [](CameraCapture& self, bool flipX, bool flipY) { return geode(self.captureSelectedVideo(flipX, flipY)); }, "flipX", "flipY")
        .method("height", &CameraCapture::height)
        .method("width", &CameraCapture::width);

    Class<Archive>(index, "nqi.Archive")
        .confinedToThread()
        .method("loadFileToString", &Archive::loadFileToString, "filename");

    // The forms of date and gmdate without a time ask Sys::time() at each call. The lambdas take a
    // Sys that they do not use, because these are static members which scripts call as methods.
    Class<Sys>(index, "nqi.Sys")
        .confinedToThread()
        .method("apiversion", [](const Sys&) { return std::tuple(apiVersion[0], apiVersion[1]); })
        .method("date", [](const Sys&) { return Sys::date(Sys::time()); })
        .method("date", [](const Sys&, unsigned attime) { return Sys::date(attime); }, "attime")
        .method("gmdate", [](const Sys&) { return Sys::gmdate(Sys::time()); })
        .method("gmdate", [](const Sys&, unsigned attime) { return Sys::gmdate(attime); }, "attime")
        .method("load", &Sys::load, "scriptname")
        .method("time", [](const Sys&) { return Sys::time(); });

    // Calls dispatch virtually, also through the member pointers, so a host's derived platform
    // answers without any change here. The shorter saveToGallery supplies the tag itself, as the
    // C++ method has no form without one.
    Class<Platform>(index, "nqi.Platform")
        .method("openInBrowser", &Platform::openInBrowser, "url")
        .method("saveToGallery", [](Platform& self, osg::Image* image) { return self.saveToGallery(image, ""); }, "image")
        .method("saveToGallery", &Platform::saveToGallery, "image", "appTag")
        .method("scanMediaFile", &Platform::scanMediaFile, "filepath")
        .method("takeScreenshot", &Platform::takeScreenshot);

    // The methods loadFile and save are the free functions above, so scripts get the named stream
    // and the false in place of an exception.
    Class<FilesArchive>(index, "nqi.FilesArchive")
        .method("getFilesList", getFilesList)
        .method("hasFile", &FilesArchive::hasFile, "filename")
        .method("loadFile", loadFile, "filename", "s")
        .method("save", save, "filename");

    // The one class of this table that scripts can construct. With FilesArchive as its base, a
    // script can fill an archive and then call save on it. The casts pick one C++ overload of
    // addNewFile each; only the stream form marks its data as notNil, since a shared pointer can
    // be null and a string cannot.
    Class<InplaceArchive, Bases<FilesArchive>>(index, "nqi.InplaceArchive")
        .constructor<>()
        .method("addExistingFile", &InplaceArchive::addExistingFile, "filename", "fileNameInArchive")
        .method("addNewFile", nqlua::overload<std::string, const std::string&>(&InplaceArchive::addNewFile), "data", "fileNameInArchive")
        .method("addNewFile", nqlua::overload<std::shared_ptr<std::istream>, const std::string&>(&InplaceArchive::addNewFile), notNil("data"), "fileNameInArchive")
        .method("getXmlWriterToNewFile", getXmlWriterToNewFile, "fileNameInArchive");

    // The names notice and info share the info level. The function logfatal only writes a record
    // at the critical level; the script runs on.
    nqlua::Functions(index, "nqi")
        .function("version", [] { return std::tuple(version[0], version[1]); })
        .function("logdebug", log<Level::debug>, "msg")
        .function("loginfo", log<Level::info>, "msg")
        .function("lognotice", log<Level::info>, "msg")
        .function("logwarn", log<Level::warn>, "msg")
        .function("logerror", log<Level::err>, "msg")
        .function("logfatal", log<Level::critical>, "msg");
    // clang-format on
}

} // namespace

void registerNqiNamespace(nqlua::LibraryIndex& index)
{
    // The XML writer's declaration goes along because getXmlWriterToNewFile returns an
    // nqxml::Writer, which needs a class of its own in Lua.
    index.include<nqlua::declareXmlWriter, declareNqi>();
}

} // namespace nqi
