/*
 * Replays pictures and videos from a temporary folder as cameras and checks how a VideoServer
 * lists, opens, shares, restarts and stops them. The fixture writes its files, names them in
 * NQ_CAMERAS and only then registers the OpenCV driver. A test opens an input by its path, puts it
 * on the pipeline with a listener and starts it. Frames then arrive while the test goes on, so
 * tests poll the listener's atomic counts and take its mutex for most of what else it gathers.
 */
#include "nqar2/VideoDriver_OpenCV.h"
#include "nqar2/VideoServer.h"
#include "nqar2/base/Exception.h"
#include "support/ArScenes.h"
#include "support/Files.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <atomic>
#include <cstdlib>
#include <set>

using namespace nqar;
using namespace testing;

namespace {

/// Counts frames and keeps those it is told to keep.
class Counter : public VideoInput::Listener {
public:
    void onFrame(VideoInput&, const ref_ptr<VideoInput::Frame>& frame) override
    {
        // The test's thread looks into these containers while frames still arrive.
        const std::lock_guard lock(mutex);
        newest = {frame->getImage(0).getWidth(), frame->getImage(0).getHeight()};
        sizes.insert(newest);
        // The address of the pixels tells one buffer from another; it is only compared, never read
        // through.
        buffers.insert(frame->getImage(0).getMat().data);
        if (kept.size() < keep)
            kept.push_back(frame);
        // Counted last, so that a test that sees the count rise finds the size of a frame already
        // noted.
        ++frames;
    }
    void onStopped(VideoInput&) override { stopped = true; }
    void onRestarted(VideoInput&) override { ++restarts; }

    // Returns a copy made under the lock, so that width and height belong to the same frame.
    std::pair<int, int> newestSize()
    {
        const std::lock_guard lock(mutex);
        return newest;
    }

    std::mutex mutex;
    std::pair<int, int> newest;
    std::set<std::pair<int, int>> sizes;
    std::set<const unsigned char*> buffers;
    std::vector<ref_ptr<VideoInput::Frame>> kept;
    // How many frames to hold on to, none at first. Set it under the mutex, since onFrame reads it
    // there.
    std::size_t keep = 0;
    std::atomic<int> frames = 0;
    std::atomic<bool> stopped = false;
    std::atomic<int> restarts = 0;
};

/// A picture or a five-frame video of that size, written at the path.
void writeCamera(const std::filesystem::path& path, cv::Size size)
{
    if (path.extension() == ".png") {
        cv::imwrite(path.string(), test::ar::clutter(size, 7));
        return;
    }
    // OpenCV's built-in Motion JPEG writer needs no outside codec. The writer closes the file as
    // it goes out of scope, so the video is complete when the caller renames or copies it.
    cv::VideoWriter writer(path.string(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, size);
    for (unsigned frame = 0; frame < 5; ++frame)
        writer.write(test::ar::clutter(size, frame));
}

/// Cameras replayed from files in a folder of their own.
class Cameras : public Test {
protected:
    Cameras()
    {
        cv::imwrite(picture.string(), test::ar::clutter({320, 240}, 1));
        cv::VideoWriter writer(video.string(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                               {160, 120});
        for (unsigned frame = 0; frame < 5; ++frame)
            writer.write(test::ar::clutter({160, 120}, frame));
        // Finishes the file before the driver can look at it; left to the destructor, that would
        // happen only after the driver is registered.
        writer.release();
        ::setenv("NQ_CAMERAS", (video.string() + ":" + missing.string() + ":" + picture.string()).c_str(), 1);
        server.registerDriver(new VideoDriver_OpenCV);
    }
    // The environment belongs to the whole process and outlives the fixture, so the list is taken
    // out again, also where a test has put its own in place.
    ~Cameras() override { ::unsetenv("NQ_CAMERAS"); }

    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const auto& id : server.getVideoInputIds())
            result.push_back(id.deviceName);
        return result;
    }

    /// An input of the server, started on the pipeline, with a counter listening.
    ref_ptr<VideoInput> open(const std::filesystem::path& path, const ref_ptr<Counter>& counter)
    {
        ref_ptr<VideoInput> input = server.openVideoInput({VideoDriver_OpenCV::id, path.string()});
        if (!input)
            return input;
        // An input has to be in a pipeline before it starts, otherwise start() throws. The
        // listener is added before the start too, so that it is there for the first frame.
        pipeline->addElement(input);
        input->addListener(counter);
        input->start();
        return input;
    }

    // Declared before the paths, which are built from it, and so also destroyed after the server
    // and the pipeline.
    test::TemporaryDirectory folder;
    const std::filesystem::path picture = folder / "desk.png";
    const std::filesystem::path video = folder / "desk.avi";
    const std::filesystem::path missing = folder / "later.png";
    VideoServer server;
    ref_ptr<Pipeline> pipeline{new Pipeline};
};

TEST_F(Cameras, ListsTheNamedFilesThatExist)
{
    // The third name, later.png, stands between these two in the list but has no file yet, so it
    // is neither listed nor can be opened.
    EXPECT_THAT(names(), ElementsAre(video.string(), picture.string()));
    EXPECT_FALSE(server.openVideoInput({VideoDriver_OpenCV::id, missing.string()}));

    std::filesystem::copy_file(picture, missing);
    EXPECT_TRUE(test::waitUntil([&] { return names().size() == 3; })); // The refresh once a second.
    // The new file takes its place in the order of NQ_CAMERAS, between the two others, not at the
    // end.
    EXPECT_THAT(names(), ElementsAre(video.string(), missing.string(), picture.string()));
}

TEST_F(Cameras, ListOnlyFilesThatGivePicturesAndTryAFileAgainWhenItChanges)
{
    // Whole files to cut from: a quarter of the PNG still has its signature and header but not all
    // of its pixels, so a look at the beginning alone would take it for a picture.
    const std::string png = test::readFile(picture), avi = test::readFile(video);
    const struct {
        const char* name;
        std::string bytes;
    } broken[] = {
        {"notes.txt", "not a picture\n"},           {"empty.mkv", ""},
        {"cut.png", png.substr(0, png.size() / 4)}, {"cut.avi", avi.substr(0, 300)},
        {"noise.jpg", std::string(5000, '\x5a')},
    };
    std::string list = picture.string();
    for (const auto& [name, bytes] : broken) {
        test::writeFile(folder / name, bytes);
        list += ":" + (folder / name).string();
    }
    ::setenv("NQ_CAMERAS", list.c_str(), 1);
    // A server and driver of their own, made after the list was changed; the fixture's were set up
    // with the former one.
    VideoServer listing;
    listing.registerDriver(new VideoDriver_OpenCV);
    const auto listed = [&] {
        std::vector<std::string> result;
        for (const auto& id : listing.getVideoInputIds())
            result.push_back(id.deviceName);
        return result;
    };
    EXPECT_THAT(listed(), ElementsAre(picture.string()));
    // The range is the array: the loop's variable of the same name is not yet in scope there.
    for (const auto& broken : broken)
        EXPECT_FALSE(listing.openVideoInput({VideoDriver_OpenCV::id, (folder / broken.name).string()})) << broken.name;

    // A file that becomes a picture in place, and one replaced by a video.
    test::writeFile(folder / "cut.png", png);
    // Copied under a name that is not listed and then renamed, so that notes.txt turns into a
    // whole video in one step. Its ending stays .txt: the contents decide.
    std::filesystem::copy_file(video, folder / "new.avi");
    std::filesystem::rename(folder / "new.avi", folder / "notes.txt");
    EXPECT_TRUE(test::waitUntil([&] { return listed().size() == 3; })) << listed().size();
    EXPECT_THAT(listed(),
                ElementsAre(picture.string(), (folder / "notes.txt").string(), (folder / "cut.png").string()));
}

TEST_F(Cameras, ListFilesWhoseNamesHoldAColonWrittenWithABackslash)
{
    // The name as written in NQ_CAMERAS and the file it stands for. A backslash followed by a
    // colon gives a colon; any other backslash, as in back\slash.png, stands for itself.
    const struct {
        const char* listed;
        const char* name;
    } files[] = {
        {"at\\:12\\:00.png", "at:12:00.png"},
        {"\\:first.png", ":first.png"},
        {"back\\slash.png", "back\\slash.png"},
        {"last\\:", "last:"},
        {"ends-in\\", "ends-in\\"}, // Last, since a backslash before a separator is a colon.
    };
    // With the separator put before each name, the list begins with two colons: the empty entries
    // before them must give no camera.
    std::string list = ":";
    std::vector<std::string> expected;
    for (const auto& [listed, name] : files) {
        std::filesystem::copy_file(picture, folder / name);
        list += ":" + (folder / listed).string();
        expected.push_back((folder / name).string());
    }
    ::setenv("NQ_CAMERAS", list.c_str(), 1);
    VideoServer listing;
    listing.registerDriver(new VideoDriver_OpenCV);
    std::vector<std::string> names;
    for (const auto& id : listing.getVideoInputIds())
        names.push_back(id.deviceName);
    EXPECT_EQ(names, expected);
}

TEST_F(Cameras, DeliverPicturesAndVideosInALoopAtTheirSize)
{
    const ref_ptr<Counter> still(new Counter), moving(new Counter);
    const ref_ptr<VideoInput> pictureInput = open(picture, still);
    const ref_ptr<VideoInput> videoInput = open(video, moving);
    ASSERT_TRUE(pictureInput && videoInput);
    ASSERT_EQ(pictureInput->getNumStreams(), 1u);
    EXPECT_EQ(pictureInput->getStreamInfo(0).width, 320);
    EXPECT_EQ(pictureInput->getStreamInfo(0).height, 240);

    // The video has five frames, so more than ten means that it has begun its third round.
    EXPECT_TRUE(test::waitUntil([&] { return still->frames > 10 && moving->frames > 10; })); // Past the video's end.
    EXPECT_THAT(still->sizes, ElementsAre(std::pair(320, 240)));
    EXPECT_THAT(moving->sizes, ElementsAre(std::pair(160, 120)));
}

TEST_F(Cameras, ShareOneDeviceWhosePoolOfThreeFramesIsNeverCopied)
{
    const ref_ptr<Counter> first(new Counter), second(new Counter);
    const ref_ptr<VideoInput> a = open(picture, first);
    const ref_ptr<VideoInput> b = open(picture, second);
    ASSERT_TRUE(a && b);
    ASSERT_NE(a, b);
    EXPECT_TRUE(test::waitUntil([&] { return first->frames > 20 && second->frames > 20; }));
    {
        const std::lock_guard lock(first->mutex);
        // More than twenty frames have come by now, from at most three buffers.
        EXPECT_LE(first->buffers.size(), 3u);
    }

    // A user that holds on to three frames holds the whole pool: the camera drops what it captures.
    {
        // The lock is held only for this block: onFrame needs the same mutex, and no frame could
        // be kept while the test waits.
        const std::lock_guard lock(first->mutex);
        first->keep = 3;
    }
    EXPECT_TRUE(test::waitUntil([&] {
        const std::lock_guard lock(first->mutex);
        return first->kept.size() == 3;
    }));
    // Listens to the other input of the same device: the frames held through the first input must
    // starve this one as well.
    const ref_ptr<Counter> late(new Counter);
    b->addListener(late);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // One frame may still have been on its way when the third was kept.
    EXPECT_LE(late->frames, 1);
    {
        const std::lock_guard lock(first->mutex);
        // Without the zero, the next three frames would be kept again and the pool would stay
        // empty.
        first->keep = 0;
        first->kept.clear();
    }
    EXPECT_TRUE(test::waitUntil([&] { return late->frames > 5; }));
}

TEST_F(Cameras, UnpluggedCameraStopsAndLeavesTheList)
{
    const ref_ptr<Counter> counter(new Counter);
    const ref_ptr<VideoInput> input = open(picture, counter);
    ASSERT_TRUE(input);
    EXPECT_TRUE(test::waitUntil([&] { return counter->frames > 0; }));

    std::filesystem::remove(picture);
    EXPECT_TRUE(test::waitUntil([&] { return counter->stopped.load(); }));
    // Only the video is left, as later.png was never written.
    EXPECT_TRUE(test::waitUntil([&] { return names().size() == 1; }));
    const int frames = counter->frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(counter->frames, frames);
}

TEST_F(Cameras, AnOpenCameraWhoseFileIsReplacedUnderItsNameDeliversTheNewFile)
{
    // The list is frozen, as it is under a running package: the open camera alone has to notice.
    server.stopAutoUpdate();
    /// Over the camera's file, into it, or into its name after removing it.
    enum class Replacement { renamed, copied, removedAndCopied };
    using enum Replacement;
    const struct {
        const char* what;
        std::filesystem::path camera;
        const char* replacement;
        Replacement how;
    } cases[] = {
        {"clip for clip, renamed", video, "other.avi", renamed},
        {"clip for clip, copied", video, "other.avi", copied},
        {"still for still, renamed", picture, "other.png", renamed},
        {"still for still, copied", picture, "other.png", copied},
        {"clip for still", picture, "other.avi", renamed},
        {"still for clip", video, "other.png", copied},
        {"still for still, removed first", picture, "other.png", removedAndCopied},
        {"clip for clip, removed first", video, "other.avi", removedAndCopied},
    };
    // Grows by 8 for each case, from 208 to 264, so that no replacement has the size of any file
    // before it and a frame's size shows which file it came from. The cases share the two cameras'
    // files, each starting from what the one before left.
    int width = 200;
    for (const auto& [what, camera, replacement, how] : cases) {
        SCOPED_TRACE(what);
        const ref_ptr<Counter> counter(new Counter);
        const ref_ptr<VideoInput> input = open(camera, counter);
        ASSERT_TRUE(input);
        ASSERT_TRUE(test::waitUntil([&] { return counter->frames > 0; }));
        const std::pair before = counter->newestSize();

        const cv::Size size(width += 8, 96);
        writeCamera(folder / replacement, size);
        // Renaming puts a finished file in place in one step. Copying writes into the existing
        // file, which the camera may meet half written.
        if (how == renamed) {
            std::filesystem::rename(folder / replacement, camera);
        } else {
            if (how == removedAndCopied) {
                std::filesystem::remove(camera);
                // Long enough for the camera to find its file missing, much shorter than a pulled-out camera's.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // Without this option, copy_file throws where the camera's file still exists.
            std::filesystem::copy_file(folder / replacement, camera, std::filesystem::copy_options::overwrite_existing);
        }
        EXPECT_TRUE(test::waitUntil([&] { return counter->newestSize() == std::pair(size.width, size.height); }))
            << "still " << counter->newestSize().first << " wide, was " << before.first;
        // Waited for separately, so that the test doesn't depend on whether the restart or the
        // first new frame is reported first.
        EXPECT_TRUE(test::waitUntil([&] { return counter->restarts > 0; }));
        EXPECT_EQ(input->getStreamInfo(0).width, size.width);
        EXPECT_EQ(input->getStreamInfo(0).height, size.height);
        // A replaced file is a restart, not a stop, even where the name was missing for a while.
        EXPECT_FALSE(counter->stopped);
    }
}

TEST_F(Cameras, AnOpenCameraWhoseFileStopsGivingPicturesWaitsForTheNextOne)
{
    server.stopAutoUpdate();
    const ref_ptr<Counter> counter(new Counter);
    const ref_ptr<VideoInput> input = open(picture, counter);
    ASSERT_TRUE(input);
    ASSERT_TRUE(test::waitUntil([&] { return counter->frames > 0; }));

    test::writeFile(picture, "not a picture yet");
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // Frames still under way when the file changed.
    const int frames = counter->frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(counter->frames, frames) << "a file that gives no picture gives no frames";
    EXPECT_FALSE(counter->stopped) << "and is no camera pulled out";

    // Written under another name and moved over the camera's file, which thus goes from no picture
    // to a whole one, of a size that the old one didn't have.
    writeCamera(folder / "new.png", {128, 64});
    std::filesystem::rename(folder / "new.png", picture);
    EXPECT_TRUE(test::waitUntil([&] { return counter->newestSize() == std::pair(128, 64); }));
}

TEST_F(Cameras, RefuseToStartOutsideAPipeline)
{
    // Opened directly from the server, since the fixture's open() would add the input to the
    // pipeline.
    const ref_ptr<VideoInput> input = server.openVideoInput({VideoDriver_OpenCV::id, picture.string()});
    ASSERT_TRUE(input);
    EXPECT_THROW(input->start(), nqar::Exception);
}

} // namespace
