/*
 * Checks a package in a fixed order: its version, its certificate against the built-in authority,
 * and the handler types in its configuration. The first check that fails throws, and its message
 * tells the package's author what to change. Nothing is returned or remembered, so each call
 * judges the archive afresh.
 */
#include "packages/ContentVerifier.h"

#include "foundation/Exception.h"
#include "packages/CryptoFactory.h"
#include "packages/FilesArchive.h"
#include "packages/PackageInfo.h"
#include "packages/SecureData.h"

#include <sstream>

namespace nqi {
namespace {

constexpr std::string_view supportedHandlerType = "lua-handler";

/// How an author mends a certificate that is missing or that this viewer does not accept.
constexpr const char* signingCommand =
    "tools/make-package --author NAME DIRECTORY signs one with the keys of this viewer's build";

void checkCertificate(const FilesArchive& archive, const std::string& name)
{
    if (name.empty())
        throw VerifyException(std::string("The package names no certificate: give package.xml the attribute "
                                          "cert=\"cert.pem\"; ") +
                              signingCommand);
    if (!archive.hasFile(name))
        throw VerifyException("The package's certificate '" + name + "' is missing; " + signingCommand);

    std::ostringstream authority;
    SecureData::registerCa();
    SecureData::get("CA", authority, SecureData::builtInKey());

    // Holding the shared pointer keeps the CA service alive until validate() returns, even if
    // shutdown() drops the factory meanwhile.
    const auto crypto = CryptoFactory::instance();
    // The authority is added for each package, because the factory may be new and its store empty.
    // Repeating it does no harm.
    crypto->getCAService().addAuthority(authority.str());
    try {
        crypto->getCAService().validate(archive.loadFileToString(name));
    } catch (const Exception& refusal) {
        throw VerifyException(refusal.what() + std::string("; remove '") + name + "', and " + signingCommand);
    }
}

/// A handler without a type is left to the marker system, which has its own message for it.
void checkHandlerTypes(const nqxml::Node& markers)
{
    // Only handlers at the path map/marker/handler below the root element are examined. The
    // comparison is exact, so "lua-handler" passes and "Lua-Handler" throws.
    for (const nqxml::Node& map : markers.childElements("map"))
        for (const nqxml::Node& marker : map.childElements("marker"))
            for (const nqxml::Node& handler : marker.childElements("handler"))
                if (const auto type = handler.findAttribute("type"); type && *type != supportedHandlerType)
                    throw VerifyException("Unsupported handler type '" + *type + "'; the type of a handler is '" +
                                          std::string(supportedHandlerType) + "'");
}

} // namespace

void NQIContentVerifier::verify(const FilesArchive& archive) const
{
    const PackageInfo info = PackageInfo::read(archive);
    if (info.version != version_)
        throw VerifyException("The package has the version '" + info.version + "', not '" + version_ +
                              "'; package.xml gives it as <package version=\"" + version_ + "\" ...>");
    // The certificate comes before the configuration, so that the XML of a package without an
    // accepted certificate is never parsed here.
    checkCertificate(archive, info.cert);
    // A package that names no configuration has no handlers to check and passes on its version and
    // certificate alone.
    if (!info.config.empty())
        checkHandlerTypes(readXmlFile(archive, info.config).getRootNode());
}

} // namespace nqi
