/*
 * Runs a VideoRow frame by frame over cameras that exist only in memory and checks which feeds it
 * opens and closes, what it puts on the tiles of an area and when it calls its callbacks.
 * Row::frame sets the list of plugged cameras and then invokes the row once, so a change takes
 * effect only with the next frame. FakeCameras keeps a record of opens, closes and textures by
 * camera name, which the tests compare with the area.
 */
#include "overlay/VideoRow.h"
#include "overlay/UIGridLayout.h"

#include <gmock/gmock.h>

#include <map>

using namespace nqi;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

/// Cameras plugged in and pulled out by hand; a camera named in `broken` cannot be opened.
class FakeCameras : public CameraSource {
public:
    // Counts its own destruction in the owner's record, which is how a test sees that a feed was
    // closed. It holds a plain reference, so the FakeCameras must outlive its feeds.
    struct Feed : CameraFeed {
        explicit Feed(FakeCameras& owner, std::string name) : owner(owner), name(std::move(name)) {}
        ~Feed() override { ++owner.closed[name]; }
        osg::Texture2D* getTexture() override { return texture.get(); }
        osg::Vec2 getFrameSize() override { return owner.sizes[name]; }

        FakeCameras& owner;
        std::string name;
        osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D;
    };

    std::vector<CameraId> getCameraIds() override
    {
        std::vector<CameraId> ids;
        // The ids differ only in their name, so the name alone tells the cameras apart.
        for (const std::string& name : plugged)
            ids.push_back({1300, name});
        return ids;
    }

    std::shared_ptr<CameraFeed> open(const CameraId& id) override
    {
        // Noted before the check for a broken camera, so failed attempts are counted too and a
        // repeated attempt would show.
        opened.push_back(id.device);
        if (id.device == broken)
            return nullptr;
        auto feed = std::make_shared<Feed>(*this, id.device);
        // Opening a camera again replaces its entry, so comparisons are with the texture of the
        // latest feed.
        textures[id.device] = feed->texture.get();
        return feed;
    }

    void stopAutoUpdate() override {}

    std::vector<std::string> plugged;
    std::string broken;
    std::vector<std::string> opened;
    std::map<std::string, int> closed;
    std::map<std::string, osg::Texture2D*> textures;
    std::map<std::string, osg::Vec2> sizes; ///< Of the frames; 0 by 0 before the first.
};

/// A camera row over an area of four tiles, and what it has told.
struct Row {
    Row()
    {
        area.setGeometry(0, 0, 1280, 720);
        row->addNoCameraCallback([this] { told.push_back("none"); });
        row->addCameraFoundCallback([this] { told.push_back("found"); });
    }

    // Calls the row directly as a node callback, without a viewer or a scene traversal.
    void frame(std::vector<std::string> plugged)
    {
        cameras->plugged = std::move(plugged);
        osg::NodeVisitor visitor;
        (*row)(node.get(), &visitor);
    }

    const osg::Texture* shownOn(unsigned tile)
    {
        return area.image(tile)
            .getGeometryNode()
            ->getStateSet()
            ->getTextureAttribute(0, osg::StateAttribute::TEXTURE)
            ->asTexture();
    }

    // Members are destroyed in reverse order, so the row goes before the cameras its feeds refer
    // to and before the area it was given by pointer.
    UIImagesLayoutArea area{4, 0, true};
    std::shared_ptr<FakeCameras> cameras = std::make_shared<FakeCameras>();
    osg::ref_ptr<VideoRow> row = new VideoRow(&area, cameras);
    osg::ref_ptr<osg::Node> node = new osg::Node;
    std::vector<std::string> told;
};

TEST(VideoRow, ShowsTheCamerasAsTheyComeAndGo)
{
    Row row;
    row.frame({"A", "B"});
    EXPECT_THAT(row.cameras->opened, ElementsAre("A", "B"));
    EXPECT_THAT(row.told, ElementsAre("found"));
    EXPECT_EQ(row.area.getImageCount(), 2u);
    EXPECT_EQ(row.shownOn(0), row.cameras->textures["A"]);
    EXPECT_EQ(row.shownOn(1), row.cameras->textures["B"]);

    // An unchanged list must not open anything again.
    row.frame({"A", "B"});
    EXPECT_EQ(row.cameras->opened.size(), 2u);

    // Positions are compared: B moves to the first tile and is opened there anew.
    row.frame({"B"});
    EXPECT_THAT(row.cameras->opened, ElementsAre("A", "B", "B"));
    EXPECT_EQ(row.cameras->closed["A"], 1);
    EXPECT_EQ(row.area.getImageCount(), 1u);
    EXPECT_EQ(row.shownOn(0), row.cameras->textures["B"]);
    // Going from two cameras to one is not reported; only the change between none and some is.
    EXPECT_THAT(row.told, ElementsAre("found"));

    row.frame({});
    EXPECT_THAT(row.told, ElementsAre("found", "none"));
    EXPECT_EQ(row.area.getImageCount(), 0u);
    row.frame({"C"});
    EXPECT_THAT(row.told, ElementsAre("found", "none", "found"));
}

// Having no camera at the start is not a change, so 'none' is not told until a camera has been
// there.
TEST(VideoRow, TellsNothingWhileThereIsNoCamera)
{
    Row row;
    row.frame({});
    row.frame({});
    EXPECT_THAT(row.told, IsEmpty());
    EXPECT_THAT(row.cameras->opened, IsEmpty());
}

TEST(VideoRow, ShowsTheFirstCamerasWhenThereAreMoreThanTiles)
{
    Row row;
    row.frame({"A", "B", "C", "D", "E", "F"});
    EXPECT_EQ(row.area.getImageCount(), 4u);
    EXPECT_THAT(row.cameras->opened, ElementsAre("A", "B", "C", "D"));
    // Only F is gone, and it had no tile, so the four open feeds stay as they are.
    row.frame({"A", "B", "C", "D", "E"});
    EXPECT_EQ(row.cameras->opened.size(), 4u);
}

TEST(VideoRow, ShowsEachCameraInTheShapeOfItsFramesOnceOneHasCome)
{
    Row row;
    // Width divided by height of the quad as it is drawn on the tile.
    const auto shape = [&](unsigned tile) {
        float x, y, width, height;
        row.area.image(tile).getGeometry(x, y, width, height);
        return width / height;
    };
    row.frame({"A", "B"});
    // No frame has come yet and the size is 0 by 0, so this is the shape a tile has by default.
    const float tileShape = shape(0);
    row.cameras->sizes["B"] = {720, 1280};
    row.frame({"A", "B"});
    EXPECT_FLOAT_EQ(shape(0), tileShape);
    EXPECT_FLOAT_EQ(shape(1), 720.0f / 1280);
    // The camera that takes B's tile has a shape of its own, once its frames come.
    row.frame({"B"});
    EXPECT_FLOAT_EQ(shape(0), 720.0f / 1280);
    row.frame({"C", "B"});
    // C has sent no frames, so the first tile must return to its default shape and not keep the
    // 0.5625 that B left there.
    EXPECT_FLOAT_EQ(shape(0), tileShape);
    EXPECT_FLOAT_EQ(shape(1), 720.0f / 1280);
}

TEST(VideoRow, LeavesTheTileOfACameraThatCannotBeOpenedEmpty)
{
    Row row;
    row.cameras->broken = "A";
    row.frame({"A", "B"});
    EXPECT_EQ(row.area.getImageCount(), 2u);
    // The tile keeps a texture without an image, and B stays on the second tile instead of moving
    // up.
    EXPECT_EQ(row.shownOn(0)->getImage(0), nullptr);
    EXPECT_EQ(row.shownOn(1), row.cameras->textures["B"]);
    // With the same list the failed camera is not tried again.
    row.frame({"A", "B"});
    EXPECT_EQ(row.cameras->opened.size(), 2u);
}

TEST(VideoRow, ClosesItsCamerasAndHidesTheTilesWhenItGoes)
{
    Row row;
    row.frame({"A"});
    // Drops the reference held here; the destructor has to close the feed and empty the area.
    row.row = nullptr;
    EXPECT_EQ(row.area.getImageCount(), 0u);
    EXPECT_EQ(row.cameras->closed["A"], 1);
}

} // namespace
