#pragma once

#include "plugins/fbx/format/Element.h"

#include <string>
#include <string_view>

namespace fbxfile {

/// The versions that are read and written: 7100 (2011) to 7700 (2019). Offsets are 64 bits wide from 7500 on.
inline constexpr int OLDEST_VERSION = 7100;
inline constexpr int NEWEST_VERSION = 7700;
inline constexpr int DEFAULT_VERSION = 7500;

/// A whole file: its version and its top-level elements, the children of `top`.
struct File {
    int version = DEFAULT_VERSION;
    bool binary = true;
    Element top;
};

/// Reads either format, chosen by the file's first bytes. Everything in the bytes is checked: a file that is
/// damaged, too deep or of another version throws FormatError, and memory stays within a fixed multiple of the
/// file's size.
File readFile(std::string_view bytes);

bool isBinary(std::string_view bytes);
File readBinary(std::string_view bytes);
File readText(std::string_view bytes);

/// The file in the binary format of its version, arrays compressed.
std::string writeBinary(const File& file);
/// The file in the text format. Raw bytes are written as Base64 text.
std::string writeText(const File& file);

} // namespace fbxfile
