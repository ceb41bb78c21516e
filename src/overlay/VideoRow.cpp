/*
 * Matches the area's tiles to the source's camera list at each update traversal. The call operator
 * first lets update open and close feeds, then traverses, then passes on the shapes of the frames.
 * entries_ records what the tiles show, entry i for tile i, and is what the next list is compared
 * with.
 */
#include "overlay/VideoRow.h"

#include "foundation/Logger.h"
#include "overlay/UIGridLayout.h"

#include <algorithm>

namespace nqi {

namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.overlay.VideoRow");

constexpr float tileWidth = 320, tileHeight = 240;
constexpr float tileMargin = 10;

} // namespace

VideoRow::VideoRow(UIImagesLayoutArea* area, std::shared_ptr<CameraSource> source)
    : area_(area), source_(std::move(source))
{
    area_->setCellSize(tileWidth, tileHeight);
    area_->setMargin(tileMargin, tileMargin);
}

VideoRow::~VideoRow()
{
    // The tiles are hidden first; the feeds close afterwards, when entries_ is destroyed.
    area_->setImageCount(0);
}

void VideoRow::operator()(osg::Node* node, osg::NodeVisitor* visitor)
{
    update(source_->getCameraIds());
    traverse(node, visitor);
    // After the traversal, in which the textures take on the frames that came.
    for (std::size_t index = 0; index < entries_.size(); ++index)
        if (const std::shared_ptr<CameraFeed>& feed = entries_[index].feed) {
            const osg::Vec2 shape = feed->getFrameSize();
            // Repeated each frame, because setImage forgets the shape and a feed's frame size may
            // change.
            area_->setImageShape(static_cast<unsigned>(index), shape.x(), shape.y());
        }
}

void VideoRow::update(std::vector<CameraId> ids)
{
    const std::size_t tiles = area_->getMaxImages();
    const bool noneLeft = ids.empty();
    tellLeftOut(ids, tiles);
    if (ids.size() > tiles)
        ids.resize(tiles);

    // The comparison stops at the end of the shorter list. With A, B, C shown and A, C listed,
    // matched is 1: A plays on, while B and C are closed and C is opened again for tile 1.
    const auto firstNew = std::mismatch(ids.begin(), ids.end(), entries_.begin(), entries_.end(),
                                        [](const CameraId& id, const Entry& entry) { return id == entry.id; })
                              .first;
    const auto matched = static_cast<std::size_t>(firstNew - ids.begin());
    if (ids.size() == entries_.size() && matched == ids.size())
        return;

    // Entries exist here, since two empty lists have returned above; so this runs once for each
    // time the cameras go.
    if (noneLeft)
        for (const Notification& callback : noCameraCallbacks_)
            callback();
    if (entries_.empty())
        for (const Notification& callback : cameraFoundCallbacks_)
            callback();

    area_->setImageCount(static_cast<unsigned>(ids.size()));
    for (std::size_t index = matched; index < entries_.size(); ++index)
        area_->setImage(static_cast<unsigned>(index), osg::ref_ptr(new osg::Texture2D).get());
    // Closing comes before opening, so a camera that changed its position is released before it is
    // opened again.
    entries_.resize(matched);

    for (std::size_t index = matched; index < ids.size(); ++index) {
        std::shared_ptr<CameraFeed> feed = source_->open(ids[index]);
        const osg::ref_ptr<osg::Texture2D> texture = feed ? feed->getTexture() : new osg::Texture2D;
        area_->setImage(static_cast<unsigned>(index), texture.get());
        // A camera that failed to open is recorded as well. The next list then matches and it is
        // not tried again each frame, only when the row is reopened from its position or an
        // earlier one.
        entries_.push_back({ids[index], std::move(feed)});
    }
}

void VideoRow::tellLeftOut(const std::vector<CameraId>& ids, std::size_t tiles)
{
    // With 5 cameras and 3 tiles this holds the last two; with no more cameras than tiles it is
    // empty.
    std::vector<CameraId> leftOut(ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), tiles)), ids.end());
    if (leftOut == leftOut_)
        return;
    for (const CameraId& id : leftOut)
        if (std::find(leftOut_.begin(), leftOut_.end(), id) == leftOut_.end())
            logger.warn() << "Camera " << id.device << " is not shown: the view has room for " << tiles
                          << " cameras, and the first " << tiles << " of the list take it";
    leftOut_ = std::move(leftOut);
}

} // namespace nqi
