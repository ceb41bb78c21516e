/*
 * Answers each platform request with a warning in the log and false, without using the image it is
 * given, so a null one does no harm.
 */
#include "runtime/Platform.h"

#include "foundation/Logger.h"

namespace nqi::LuaInterfaces {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.nqiinterfaces");

} // namespace

bool Platform::openInBrowser(const std::string& url)
{
    logger.warn() << "Can't open " << url << " in the browser!";
    return false;
}

bool Platform::saveToGallery(osg::Image*, const std::string&)
{
    logger.warn() << "Can't save image to gallery!";
    return false;
}

bool Platform::scanMediaFile(const std::string& path)
{
    logger.warn() << "Can't scan media file '" << path << "'!";
    return false;
}

bool Platform::takeScreenshot()
{
    logger.warn() << "Can't create screenshot!";
    return false;
}

Platform& Platform::getDefault()
{
    // Built at the first call and shared by all later ones, so callers must not delete it.
    static Platform platform;
    return platform;
}

} // namespace nqi::LuaInterfaces
