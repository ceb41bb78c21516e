/*
 * Parses XML files of a package and reads the root element of "package.xml" into a PackageInfo.
 * Both functions turn XML errors into a ContentException that names the file.
 */
#include "packages/PackageInfo.h"

#include "foundation/Exception.h"
#include "packages/FilesArchive.h"

#include <sstream>

namespace nqi {

PackageInfo PackageInfo::read(const FilesArchive& archive)
{
    const std::string fileName = "package.xml";
    const nqxml::Document document = readXmlFile(archive, fileName);
    try {
        const nqxml::Node root = document.getRootNode();
        root.checkName("package");
        PackageInfo info{nqxml::getAttribute(root, "version"), root.getAttributeValue("config"),
                         root.getAttributeValue("cert"), {}};
        // Unknown attributes are collected, not refused. The names tested here must match those
        // read above, or a known attribute would be listed as unknown.
        for (const auto& [name, value] : root.getAttributes())
            if (name != "version" && name != "config" && name != "cert")
                info.unknownAttributes.push_back(name);
        return info;
    } catch (const nqxml::XmlError& error) {
        throw ContentException(fileName, error.what());
    }
}

nqxml::Document readXmlFile(const FilesArchive& archive, const std::string& name)
try {
    // Asked first because an archive may merely log a missing file and write nothing, as
    // TGZArchive does; the parser would then be given an empty text.
    if (!archive.hasFile(name))
        throw ContentException("The package has no file '" + name + "'");
    std::istringstream stream(archive.loadFileToString(name));
    return nqxml::Document(stream);
} catch (const nqxml::XmlError& error) {
    throw ContentException(name, error.what());
}

} // namespace nqi
