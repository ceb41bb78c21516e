#include "scene/shaders/RealizeOperation.h"

#include "foundation/Logger.h"

#include <osg/GLDefines>
#include <osg/GLExtensions>
#include <osg/GraphicsContext>

#include <charconv>
#include <iomanip>
#include <optional>
#include <utility>

namespace NQosg {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosg.RealizeOperation");

/// The library's default, which asks for no version in particular.
constexpr char anyVersion[] = "1.0";

/// An unsigned number, one separator and an unsigned number, as "3.3"; the library's own split takes any text.
std::optional<std::pair<unsigned, unsigned>> splitVersion(const std::string& text)
{
    const char* const end = text.data() + text.size();
    unsigned major = 0;
    const auto [separator, majorError] = std::from_chars(text.data(), end, major);
    if (majorError != std::errc() || separator == end)
        return std::nullopt;
    unsigned minor = 0;
    if (std::from_chars(separator + 1, end, minor).ec != std::errc())
        return std::nullopt;
    return std::pair(major, minor);
}

std::optional<float> requestedVersion(const osg::GraphicsContext::Traits* traits)
{
    if (!traits || traits->glContextVersion.empty() || traits->glContextVersion == anyVersion)
        return std::nullopt;

    logger.info() << "Graphics context's traits has custom OpenGL version";
    const auto version = splitVersion(traits->glContextVersion);
    if (!version) {
        logger.warn() << "Graphics context has invalid context version!";
        return std::nullopt;
    }
    return static_cast<float>(version->first) + 0.1f * static_cast<float>(version->second);
}

float driverVersion()
{
    logger.info() << "Trying to get global OpenGL version.";
    return osg::getGLVersionNumber();
}

} // namespace

void RealizeOperation::operator()(osg::GraphicsContext* context)
{
    const auto requested = requestedVersion(context ? context->getTraits() : nullptr);
    info_.versionNumber = requested ? *requested : driverVersion();
    logger.info() << "OpenGL version " << std::fixed << std::setprecision(1) << info_.versionNumber << "  detected!";

    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &info_.maxNumberOfVertexAttribs);
    logger.info() << "Max vertex attribs " << info_.maxNumberOfVertexAttribs << "  detected!";
}

} // namespace NQosg
