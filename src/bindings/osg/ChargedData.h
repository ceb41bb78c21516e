#pragma once

// The memory of a buffer that a script made or filled through the program, such as a picture's pixels or an array's
// elements, counts against the script's budget for as long as the buffer lives (see nqlua::HeldMemory).

#include "lua/HeldMemory.h"

#include <osg/BufferObject>
#include <osg/Image>
#include <osg/ref_ptr>

#include <cstddef>
#include <functional>

namespace nqlua {

/// Counts the bytes as the buffer's, in place of what it counted, against the calling script's budget: before a
/// change that takes at most that much. Throws nqlua::Error("not enough memory"), counting what it did, where the
/// scripts would pass their limit even after a collection.
void chargeData(CallingScript script, const osg::BufferData& data, std::size_t bytes);

/// After the change: what the buffer takes in fact.
void settleData(const osg::BufferData& data, std::size_t bytes);

/// The bytes of the pixels that the image owns; those that it shows without owning them are another's.
std::size_t ownedPixelBytes(const osg::Image& image);

/// Runs a change of the image's pixels after which they take at most the bytes: counted before, settled after.
void changeChargedPixels(CallingScript script, osg::Image& image, std::size_t bytes,
                         const std::function<void()>& change);

/// An image that the program made for the script, such as one read from a file, with its pixels counted; dropped,
/// and "not enough memory" thrown, where they would take the scripts past their limit.
osg::ref_ptr<osg::Image> chargedImage(CallingScript script, osg::ref_ptr<osg::Image> image);

/// For two images that swapped their pixels: each counts what the other did.
void swapCharges(const osg::Image& one, const osg::Image& other);

} // namespace nqlua
