#pragma once

namespace nqlua {

/// The highest texture unit that scripts may set: the library grows its lists of units up to the one given.
constexpr unsigned maxTextureUnit = 255;

/// The unit, unless it lies above maxTextureUnit: then the running call is refused.
unsigned textureUnit(unsigned unit);

} // namespace nqlua
