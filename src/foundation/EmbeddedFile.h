#pragma once

#include <span>
#include <string_view>

namespace NQ {

/// A file that the build compiled into the program with nq_embed_files.
struct EmbeddedFile {
    std::string_view name; ///< Without its folder.
    std::string_view bytes;
};

} // namespace NQ
