#pragma once

#include "nqxml/Document.h"

#include <string>
#include <vector>

namespace nqi {

class FilesArchive;

/// What "package.xml" says: `<package version="2.0" config="ar.xml" cert="cert.pem"/>`. Only "version" is required.
struct PackageInfo {
    std::string version;
    std::string config; ///< The file of the AR configuration.
    std::string cert;   ///< The file of the package's certificate.
    std::vector<std::string> unknownAttributes; ///< Names of the root's other attributes, which nothing reads.

    /// Throws ContentException when "package.xml" is missing or malformed.
    static PackageInfo read(const FilesArchive& archive);
};

/// Parses a file of a package; throws ContentException, naming the file, when it is missing or not well-formed.
nqxml::Document readXmlFile(const FilesArchive& archive, const std::string& name);

} // namespace nqi
