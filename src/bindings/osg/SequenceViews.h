#pragma once

// An image sequence shows the pixels of its current image without owning them. These keep the sequences that
// scripts have reached from showing pixels that are freed. Call them on the thread that updates the scene.

#include <osg/ImageSequence>

#include <functional>
#include <initializer_list>

namespace nqlua {

/// Remembers the sequence for as long as it lives.
void watchSequence(osg::ImageSequence& sequence);

/// Runs a change that may free the pixels of the images; the sequences that showed them show the new ones after.
void changePixels(std::initializer_list<osg::Image*> images, const std::function<void()>& change);

/// After a change of its list: a sequence whose pixels none of its images holds shows its current image again.
void showListedPixels(osg::ImageSequence& sequence);

} // namespace nqlua
