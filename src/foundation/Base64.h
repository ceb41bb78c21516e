#pragma once

#include <string>

namespace nqar {

/// Decodes the standard alphabet, skipping white space and '=' wherever they stand and dropping bits left over at
/// the end. Any other character throws std::invalid_argument.
std::string decodeBase64(const std::string& text);

} // namespace nqar
