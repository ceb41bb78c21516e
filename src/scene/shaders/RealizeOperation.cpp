#include "scene/shaders/RealizeOperation.h"

#include "foundation/Logger.h"

#include <osg/GLDefines>
#include <osg/GLExtensions>
#include <osg/GraphicsContext>

#include <iomanip>
#include <optional>

namespace NQosg {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_osg.NQosg.RealizeOperation");

/// The library's default, which asks for no version in particular.
constexpr char anyVersion[] = "1.0";

std::optional<float> requestedVersion(const osg::GraphicsContext::Traits* traits)
{
    if (!traits || traits->glContextVersion.empty() || traits->glContextVersion == anyVersion)
        return std::nullopt;

    logger.info() << "Graphics context's traits has custom OpenGL version";
    unsigned major = 0;
    unsigned minor = 0;
    if (!traits->getContextVersion(major, minor)) {
        logger.warn() << "Graphics context has invalid context version!";
        return std::nullopt;
    }
    return static_cast<float>(major) + 0.1f * static_cast<float>(minor);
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
