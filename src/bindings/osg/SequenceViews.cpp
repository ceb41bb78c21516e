/*
 * Keeps image sequences from pointing at pixel memory that an image has given up. watchSequence
 * puts a sequence on a shared list of weak references, guarded by a mutex. changePixels finds the
 * watched sequences that borrow pixels from the given images, blanks them, runs the change and
 * lets each apply its current image again. showListedPixels does the same for one sequence after
 * its list has changed.
 */
#include "bindings/osg/SequenceViews.h"

#include <osg/observer_ptr>

#include <algorithm>
#include <mutex>
#include <vector>

namespace nqlua {
namespace {

using osg::Image;
using osg::ImageSequence;

// Derives only to reach protected members. A member pointer named through this class still has the
// type of the ImageSequence member, so it works on any ImageSequence without a cast.
struct SequenceAccess : ImageSequence {
    static void showCurrentImage(ImageSequence& sequence)
    {
        (sequence.*&SequenceAccess::setImageToChild)(sequence.*&SequenceAccess::_previousAppliedImageIndex);
    }
};

// NO_DELETE together with a data pointer means that the pixels belong to someone else.
bool showsBorrowedPixels(const ImageSequence& sequence)
{
    return sequence.data() && sequence.getAllocationMode() == Image::NO_DELETE;
}

// The cast is needed because ImageSequence has its own setImage, which hides the one of Image.
void showNothing(ImageSequence& sequence)
{
    static_cast<Image&>(sequence).setImage(0, 0, 0, 0, 0, 0, nullptr, Image::NO_DELETE);
}

class Sequences {
public:
    static Sequences& instance()
    {
        static auto& sequences = *new Sequences;
        return sequences;
    }

    void add(ImageSequence& sequence)
    {
        const std::lock_guard lock(mutex_);
        // Entries of destroyed sequences are dropped on each add, so the list does not grow with
        // every sequence ever seen.
        std::erase_if(watched_, [](const osg::observer_ptr<ImageSequence>& entry) { return !entry.valid(); });
        if (std::ranges::find(watched_, &sequence, &osg::observer_ptr<ImageSequence>::get) == watched_.end())
            watched_.emplace_back(&sequence);
    }

    /// Those that show the pixels of one of the images, kept alive.
    std::vector<osg::ref_ptr<ImageSequence>> showing(std::initializer_list<Image*> images)
    {
        const std::lock_guard lock(mutex_);
        std::vector<osg::ref_ptr<ImageSequence>> found;
        for (const osg::observer_ptr<ImageSequence>& entry : watched_) {
            osg::ref_ptr<ImageSequence> sequence;
            // The lock gives a strong reference, or fails if the sequence is already gone.
            if (!entry.lock(sequence) || !showsBorrowedPixels(*sequence))
                continue;
            // The shown data is not null here, so an image without pixels matches nothing.
            for (const Image* image : images)
                if (image != sequence && image->data() == sequence->data())
                    found.push_back(sequence);
        }
        return found;
    }

private:
    std::mutex mutex_;
    std::vector<osg::observer_ptr<ImageSequence>> watched_;
};

} // namespace

void watchSequence(ImageSequence& sequence)
{
    Sequences::instance().add(sequence);
}

void changePixels(std::initializer_list<Image*> images, const std::function<void()>& change)
{
    // The search has to come before the change, since it compares pixel addresses that the change
    // may replace. The list's mutex is free again before change runs.
    const auto sequences = Sequences::instance().showing(images);
    for (const osg::ref_ptr<ImageSequence>& sequence : sequences)
        showNothing(*sequence);
    change();
    for (const osg::ref_ptr<ImageSequence>& sequence : sequences)
        SequenceAccess::showCurrentImage(*sequence);
}

void showListedPixels(ImageSequence& sequence)
{
    if (!showsBorrowedPixels(sequence))
        return;
    // If a listed image still holds the shown pixels, the view is valid and stays as it is.
    for (const ImageSequence::ImageData& entry : sequence.getImageDataList())
        if (entry._image && entry._image->data() == sequence.data())
            return;
    showNothing(sequence);
    SequenceAccess::showCurrentImage(sequence);
}

} // namespace nqlua
