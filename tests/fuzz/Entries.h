#pragma once

#include <cstdint>
#include <span>

/// What the fuzz targets feed their bytes through; the regression test feeds its inputs through the same functions.
/// Each answers whether the reader took the bytes, and lets through only what no reader should throw.
namespace fuzz {

using Bytes = std::span<const std::uint8_t>;

/// An NQA container, or (first byte odd) a bare tar+gzip payload; then its "package.xml", and the verification of
/// its certificate and handler types.
bool readContainer(Bytes bytes);

/// The "markers" element of an AR configuration, made into a marker system over an input without a camera, and the
/// configuration trees of its handlers.
bool readArConfiguration(Bytes bytes);

/// A WebM file: demuxed, and each frame decoded by the decoders of its track.
bool readWebM(Bytes bytes);

/// A sound file, decoded into memory.
bool readSoundFile(Bytes bytes);

/// A binary or text FBX file, read into a scene graph. A read that holds more heap than its file's size allows
/// throws std::runtime_error: the sanitizer builds count the most that it holds at once, the others what its result
/// holds.
bool readFbx(Bytes bytes);

/// A file of a package, as a script reads it: the first byte picks its kind (a picture, a model or a shader source of
/// each kind that a package may hold, or a kind that it may not), and the rest is the file.
bool readPackageFile(Bytes bytes);

/// What a reading process hands back, rebuilt as the runtime rebuilds it; a node then has its bound computed and is
/// converted for the composed programs. The product of a process gone wrong is anybody's bytes.
bool readReadingProduct(Bytes bytes);

/// What a reading process hands back for a font at its first resolution, rebuilt as the runtime rebuilds it, and texts
/// laid out in it at that and other resolutions. The product of a process gone wrong is anybody's bytes.
bool readFontProduct(Bytes bytes);

} // namespace fuzz
