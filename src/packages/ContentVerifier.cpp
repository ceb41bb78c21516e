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

void checkCertificate(const FilesArchive& archive, const std::string& name)
{
    if (name.empty())
        throw VerifyException("The package names no certificate");
    if (!archive.hasFile(name))
        throw VerifyException("The package's certificate '" + name + "' is missing");

    std::ostringstream authority;
    SecureData::registerCa();
    SecureData::get("CA", authority, SecureData::builtInKey());

    const auto crypto = CryptoFactory::instance();
    crypto->getCAService().addAuthority(authority.str());
    crypto->getCAService().validate(archive.loadFileToString(name));
}

/// A handler without a type is left to the marker system, which has its own message for it.
void checkHandlerTypes(const nqxml::Node& markers)
{
    for (const nqxml::Node& map : markers.childElements("map"))
        for (const nqxml::Node& marker : map.childElements("marker"))
            for (const nqxml::Node& handler : marker.childElements("handler"))
                if (const auto type = handler.findAttribute("type"); type && *type != supportedHandlerType)
                    throw VerifyException("Unsupported handler type '" + *type + "'");
}

} // namespace

void NQIContentVerifier::verify(const FilesArchive& archive) const
{
    const PackageInfo info = PackageInfo::read(archive);
    if (info.version != version_)
        throw VerifyException("The package has the version '" + info.version + "', not '" + version_ + "'");
    checkCertificate(archive, info.cert);
    if (!info.config.empty())
        checkHandlerTypes(readXmlFile(archive, info.config).getRootNode());
}

} // namespace nqi
