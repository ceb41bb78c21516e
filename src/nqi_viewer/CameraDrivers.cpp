#include "nqi_viewer/CameraDrivers.h"

#include <osgDB/ReadFile>

#include <cstdlib>
#include <sstream>

namespace {

constexpr auto refreshPeriod = std::chrono::seconds(1);

class PictureFeed : public nqi::CameraFeed {
public:
    explicit PictureFeed(osg::ref_ptr<osg::Image> picture) : texture_(new osg::Texture2D(picture.get()))
    {
        texture_->setResizeNonPowerOfTwoHint(false);
        texture_->setFilter(osg::Texture::MIN_FILTER, osg::Texture::LINEAR);
        texture_->setFilter(osg::Texture::MAG_FILTER, osg::Texture::LINEAR);
        texture_->setWrap(osg::Texture::WRAP_S, osg::Texture::CLAMP_TO_EDGE);
        texture_->setWrap(osg::Texture::WRAP_T, osg::Texture::CLAMP_TO_EDGE);
    }

    osg::Texture2D* getTexture() override { return texture_.get(); }

private:
    osg::ref_ptr<osg::Texture2D> texture_;
};

} // namespace

std::shared_ptr<nqi::CameraSource> makeCameraSource()
{
    std::vector<std::filesystem::path> files;
    if (const char* list = std::getenv("NQ_CAMERAS")) {
        std::istringstream entries(list);
        for (std::string entry; std::getline(entries, entry, ':');)
            if (!entry.empty())
                files.emplace_back(entry);
    }
    return std::make_shared<PictureCameraSource>(std::move(files));
}

PictureCameraSource::PictureCameraSource(std::vector<std::filesystem::path> files) : files_(std::move(files)) {}

void PictureCameraSource::refresh()
{
    const auto now = std::chrono::steady_clock::now();
    if (frozen_ || now < nextRefresh_)
        return;
    nextRefresh_ = now + refreshPeriod;
    available_.clear();
    for (const std::filesystem::path& file : files_) {
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error))
            available_.push_back({driver, file.string()});
    }
}

std::vector<nqi::CameraId> PictureCameraSource::getCameraIds()
{
    refresh();
    return available_;
}

std::shared_ptr<nqi::CameraFeed> PictureCameraSource::open(const nqi::CameraId& id)
{
    if (id.driver != driver)
        return nullptr;
    osg::ref_ptr<osg::Image> picture = osgDB::readRefImageFile(id.device);
    if (!picture)
        return nullptr;
    picture->flipVertical();
    return std::make_shared<PictureFeed>(picture);
}
