#include "overlay/VideoRow.h"

#include "overlay/UIGridLayout.h"

#include <algorithm>

namespace nqi {

namespace {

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
    area_->setImageCount(0);
}

void VideoRow::operator()(osg::Node* node, osg::NodeVisitor* visitor)
{
    update(source_->getCameraIds());
    traverse(node, visitor);
}

void VideoRow::update(std::vector<CameraId> ids)
{
    const std::size_t tiles = area_->getMaxImages();
    const bool noneLeft = ids.empty();
    if (ids.size() > tiles)
        ids.resize(tiles);

    const auto firstNew = std::mismatch(ids.begin(), ids.end(), entries_.begin(), entries_.end(),
                                        [](const CameraId& id, const Entry& entry) { return id == entry.id; })
                              .first;
    const auto matched = static_cast<std::size_t>(firstNew - ids.begin());
    if (ids.size() == entries_.size() && matched == ids.size())
        return;

    if (noneLeft)
        for (const Notification& callback : noCameraCallbacks_)
            callback();
    if (entries_.empty())
        for (const Notification& callback : cameraFoundCallbacks_)
            callback();

    area_->setImageCount(static_cast<unsigned>(ids.size()));
    for (std::size_t index = matched; index < entries_.size(); ++index)
        area_->setImage(static_cast<unsigned>(index), osg::ref_ptr(new osg::Texture2D).get());
    entries_.resize(matched);

    for (std::size_t index = matched; index < ids.size(); ++index) {
        std::shared_ptr<CameraFeed> feed = source_->open(ids[index]);
        const osg::ref_ptr<osg::Texture2D> texture = feed ? feed->getTexture() : new osg::Texture2D;
        area_->setImage(static_cast<unsigned>(index), texture.get());
        entries_.push_back({ids[index], std::move(feed)});
    }
}

} // namespace nqi
