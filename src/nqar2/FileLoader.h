#pragma once

#include "nqar2/Image.h"

#include <string>

namespace nqar {

/// How the AR engine reads the pictures a configuration names; a package supplies one over its archive.
class FileLoader {
public:
    /// The loader of the plain file system.
    static FileLoader& getDefault();

    virtual ~FileLoader() = default;

    /// Throws nqar::Exception naming the path when the picture is missing or unreadable.
    virtual Image loadImage(const std::string& path) = 0;
};

/// The path joined to the directory part of the document's name; a name without one leaves the path as it is.
std::string joinToDocumentDirectory(const std::string& documentName, const std::string& path);

} // namespace nqar
