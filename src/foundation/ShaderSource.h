#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace NQ {

/// The largest shader source that is handed to a driver, in bytes.
constexpr std::size_t maxShaderBytes = std::size_t{1} << 20;

/// The most tokens that a shader source may expand to through its macros, and the most steps of finding that out. A
/// driver's preprocessor expands on the render thread, as far as the macros take it.
constexpr std::size_t maxShaderTokens = std::size_t{1} << 20;

/// Why the shader source is not to be handed to a driver, or "" when it may be: it is larger than maxShaderBytes, or
/// its macros, object-like or function-like, expand to more than maxShaderTokens or nest more than 200 deep.
std::string shaderSourceRefusal(std::string_view source);

} // namespace NQ
