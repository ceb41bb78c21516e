/*
 * Reads pictures from the file system, turning each failure into an exception that names the path,
 * and resolves picture paths against the document naming them.
 */
#include "nqar2/FileLoader.h"
#include "nqar2/base/Exception.h"

namespace nqar {
namespace {

class PlainFileLoader : public FileLoader {
public:
    Image loadImage(const std::string& path) override
    {
        Image image;
        try {
            image = Image::load(path);
        } catch (const Exception& error) {
            throw Exception("Cannot read the picture `" + path + "': " + error.what());
        }
        // Loading can also fail without throwing, by an invalid image.
        if (!image.isValid())
            throw Exception("Cannot read the picture `" + path + "'");
        return image;
    }
};

} // namespace

FileLoader& FileLoader::getDefault()
{
    static PlainFileLoader loader;
    return loader;
}

std::string joinToDocumentDirectory(const std::string& documentName, const std::string& path)
{
    const auto slash = documentName.find_last_of('/');
    if (slash == std::string::npos || (!path.empty() && path.front() == '/'))
        return path;
    // Keeps the slash: "conf/ar.xml" and "a.png" give "conf/a.png".
    return documentName.substr(0, slash + 1) + path;
}

} // namespace nqar
