#include "Entries.h"
#include "packages/InplaceArchive.h"
#include "runtime/OsgReader.h"

#include <osg/Image>
#include <osg/Node>
#include <osg/Shader>

#include <iterator>
#include <string>

namespace fuzz {
namespace {

/// The kinds of file that the first byte picks: each kind that a package may use, and one that it may not.
constexpr const char* kinds[] = {"png", "jpg", "bmp", "osgt", "osg", "obj", "fbx", "frag", "tif"};

bool isPicture(const std::string& kind)
{
    return kind == "png" || kind == "jpg" || kind == "bmp" || kind == "tif";
}

} // namespace

bool readPackageFile(Bytes bytes)
{
    if (bytes.empty())
        return false;
    const std::string kind = kinds[bytes[0] % std::size(kinds)];
    const std::string name = "file." + kind;
    const boost::intrusive_ptr archive = new nqi::InplaceArchive;
    archive->addNewFile(std::string(bytes.begin() + 1, bytes.end()), name);
    const nqi::LuaInterfaces::OsgReader reader(archive);
    if (isPicture(kind))
        return reader.readImageFile(name) != nullptr;
    if (kind == "frag")
        return reader.readShaderFile(name) != nullptr;
    return reader.readNodeFile(name) != nullptr;
}

} // namespace fuzz
