#pragma once

#include <string>
#include <string_view>

namespace test {

/// Runs ffmpeg with the arguments, which name the inputs and the output's format (-f), and returns the file that it
/// writes. Throws when it fails.
std::string ffmpeg(const std::string& arguments);

/// The same, with the bytes of a file as its input.
std::string ffmpeg(std::string_view input, const std::string& arguments);

} // namespace test
