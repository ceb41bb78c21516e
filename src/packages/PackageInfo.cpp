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
        return {nqxml::getAttribute(root, "version"), root.getAttributeValue("config"), root.getAttributeValue("cert")};
    } catch (const nqxml::XmlError& error) {
        throw ContentException(fileName, error.what());
    }
}

nqxml::Document readXmlFile(const FilesArchive& archive, const std::string& name)
try {
    if (!archive.hasFile(name))
        throw ContentException("The package has no file '" + name + "'");
    std::istringstream stream(archive.loadFileToString(name));
    return nqxml::Document(stream);
} catch (const nqxml::XmlError& error) {
    throw ContentException(name, error.what());
}

} // namespace nqi
