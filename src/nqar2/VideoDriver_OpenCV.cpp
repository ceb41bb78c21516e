#include "nqar2/VideoDriver_OpenCV.h"
#include "foundation/Logger.h"
#include "nqar2/Clock.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

namespace nqar {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_ar2.nqar2.VideoDriver_OpenCV");

constexpr const char* camerasVariable = "NQ_CAMERAS";

bool isCaptureDevice(const std::string& path)
{
    const int handle = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (handle < 0)
        return false;
    v4l2_capability capability{};
    const bool answered = ::ioctl(handle, VIDIOC_QUERYCAP, &capability) == 0;
    ::close(handle);
    const auto caps = capability.capabilities & V4L2_CAP_DEVICE_CAPS ? capability.device_caps : capability.capabilities;
    return answered && (caps & V4L2_CAP_VIDEO_CAPTURE);
}

/// A file that names a picture format by its first bytes is read as a picture, any other as a video.
bool isPicture(const std::string& path)
{
    return cv::haveImageReader(path);
}

/// Films are read by the capture library's FFmpeg back end alone: the others, tried in turn on a file that is no
/// film, load plug-ins that scan the machine's devices and keep what they found.
constexpr int filmBackEnd = cv::CAP_FFMPEG;

/// Whether the file gives a picture now, read as a camera reads it.
bool readsAPicture(const std::string& path)
{
    if (isPicture(path))
        return !cv::imread(path, cv::IMREAD_COLOR).empty();
    cv::VideoCapture capture(path, filmBackEnd);
    cv::Mat frame;
    return capture.isOpened() && capture.read(frame) && !frame.empty();
}

/// What a file is: its identity, size and times of change; none for a path that names no regular file.
std::optional<VideoDriver_OpenCV::FileStamp> stampOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    constexpr std::int64_t nano = 1'000'000'000;
    return VideoDriver_OpenCV::FileStamp{status.st_dev, status.st_ino, static_cast<std::uint64_t>(status.st_size),
                                         status.st_mtim.tv_sec * nano + status.st_mtim.tv_nsec,
                                         status.st_ctim.tv_sec * nano + status.st_ctim.tv_nsec};
}

/// What one read of a camera gave.
enum class Reading { picture, nothing, gone };

/// Seconds for which a replayed file may be missing before its camera counts as pulled out: the refresh of the
/// camera list, whose every pass sees a file removed and written anew within it as the same camera.
constexpr double missingPatience = 1.0;

/// One camera: a thread that captures into the frame pool and delivers what it captured. Frames that find the pool
/// busy are dropped. A device that fails, or a file that is gone, stops.
class CaptureDevice : public VideoInput {
public:
    /// A replayed file starts over at its end; a device that ends has gone.
    CaptureDevice(std::string name, bool replay) : name_(std::move(name)), replay_(replay), pool_(*this, 1) {}

    ~CaptureDevice() override { halt(); }

    /// Opens the source; false when it cannot be read.
    bool open()
    {
        if (!replay_)
            capture_.open(name_, cv::CAP_V4L2);
        else if (!openFile())
            return false;
        if (picture_.empty() && !capture_.isOpened())
            return false;
        worker_ = std::thread([this] { captureLoop(); });
        return true;
    }

    void start() override {}

    void stop() override
    {
        halt();
        notifyStopped();
    }

private:
    void halt()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (!worker_.joinable())
            return;
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();
        else
            worker_.join();
    }

    void captureLoop()
    {
        bool started = false;
        double next = getTime();
        for (;;) {
            const ref_ptr<Frame> frame = pool_.acquire();
            cv::Mat scratch;
            cv::Mat& target = frame ? frame->writeImage(0).getMat() : scratch;
            const Reading reading = read(target);
            if (reading == Reading::gone) {
                logger.warn() << "Camera " << name_ << " delivers no more frames";
                break;
            }
            if (reading == Reading::picture) {
                const bool again = std::exchange(restarted_, false);
                if (!started || again)
                    setStreams({{target.cols, 0, target.rows, 0}});
                if (started && again)
                    notifyRestarted();
                started = true;
                if (frame) {
                    frame->setTimestamp(getTime());
                    deliver(frame);
                }
            }
            if (!waitForNextFrame(next))
                return;
        }
        notifyStopped();
    }

    /// Reads the file as it is now into picture_ or capture_, and takes its frame rate; false when it gives no
    /// picture. A file stays what was opened of it, so one replaced under its name is only seen by opening it again.
    bool openFile()
    {
        opened_ = stampOf(name_);
        picture_.release();
        capture_.release();
        if (isPicture(name_))
            picture_ = cv::imread(name_, cv::IMREAD_COLOR);
        else
            capture_.open(name_, filmBackEnd);
        if (picture_.empty() && !capture_.isOpened())
            return false;
        const double rate = picture_.empty() ? capture_.get(cv::CAP_PROP_FPS) : VideoDriver_OpenCV::pictureRate;
        period_ = 1.0 / (rate > 0 && rate < 1000 ? rate : VideoDriver_OpenCV::pictureRate);
        return true;
    }

    /// Reads the next picture into the target, which keeps its buffer when the size stays; a file starts over. A file
    /// that is gone, and stays gone, is a camera pulled out, although what was opened of it could still be read. A file that changed
    /// is a camera pulled out and plugged in again: it is opened anew, and until it gives a picture the camera
    /// delivers none.
    Reading read(cv::Mat& target)
    {
        if (!replay_)
            return capture_.read(target) && !target.empty() ? Reading::picture : Reading::gone;
        const std::optional<VideoDriver_OpenCV::FileStamp> now = stampOf(name_);
        if (!now) {
            // A file written anew is first removed by some programs: gone for good only once it stays gone.
            const double time = getTime();
            if (!missingSince_)
                missingSince_ = time;
            return time - *missingSince_ < missingPatience ? Reading::nothing : Reading::gone;
        }
        missingSince_.reset();
        if (now != opened_) {
            logger.info() << "Camera " << name_ << " changed; it is opened again";
            if (!openFile())
                return Reading::nothing;
            restarted_ = true;
        }
        if (!picture_.empty()) {
            picture_.copyTo(target);
            return Reading::picture;
        }
        if (!capture_.isOpened())
            return Reading::nothing;
        if (capture_.read(target) && !target.empty())
            return Reading::picture;
        capture_.set(cv::CAP_PROP_POS_FRAMES, 0);
        return capture_.read(target) && !target.empty() ? Reading::picture : Reading::nothing;
    }

    /// Paces files at their frame rate; false when the device is being stopped.
    bool waitForNextFrame(double& next)
    {
        next += period_;
        const double now = getTime();
        if (next < now)
            next = now; // Behind: do not catch up in a burst.
        std::unique_lock lock(mutex_);
        if (replay_) // A device paces itself: reading waits for its next frame.
            wake_.wait_for(lock, std::chrono::duration<double>(next - now), [this] { return stopping_; });
        return !stopping_;
    }

    std::string name_;
    bool replay_;
    std::optional<double> missingSince_; ///< When a replayed file was first found missing, while it is.
    FramePool pool_;
    cv::VideoCapture capture_;
    cv::Mat picture_;
    std::optional<VideoDriver_OpenCV::FileStamp> opened_;
    bool restarted_ = false; ///< The file was opened again and has not given its first picture yet.
    double period_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread worker_;
};

/// The paths of a list separated by ':', where "\:" stands for a ':' within a path; any other backslash is a
/// backslash. Empty paths are left out.
std::vector<std::string> splitCameraList(std::string_view list)
{
    constexpr char separator = ':', escape = '\\';
    std::vector<std::string> paths;
    std::string path;
    const auto finish = [&] {
        if (!path.empty())
            paths.push_back(std::move(path));
        path.clear();
    };
    for (std::size_t at = 0; at < list.size(); ++at) {
        if (list[at] == escape && at + 1 < list.size() && list[at + 1] == separator)
            path += list[++at];
        else if (list[at] == separator)
            finish();
        else
            path += list[at];
    }
    finish();
    return paths;
}

} // namespace

VideoDriver_OpenCV::VideoDriver_OpenCV()
{
    const char* cameras = std::getenv(camerasVariable);
    replay_ = cameras != nullptr;
    files_ = splitCameraList(cameras ? cameras : "");
}

std::vector<std::string> VideoDriver_OpenCV::listDevices()
{
    std::vector<std::string> devices;
    if (replay_) {
        for (const std::string& path : files_)
            if (givesPictures(path))
                devices.push_back(path);
        return devices;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("video") && isCaptureDevice(entry.path().string()))
            devices.push_back(entry.path().string());
    }
    std::sort(devices.begin(), devices.end());
    return devices;
}

bool VideoDriver_OpenCV::givesPictures(const std::string& path)
{
    const std::optional<FileStamp> stamp = stampOf(path);
    const std::lock_guard lock(mutex_);
    if (!stamp) {
        trials_.erase(path);
        return false;
    }
    Trial& trial = trials_[path];
    if (trial.stamp != *stamp) {
        trial = {*stamp, readsAPicture(path)};
        if (!trial.givesPictures)
            logger.warn() << "Camera " << path << " gives no picture; it is tried again when it changes";
    }
    return trial.givesPictures;
}

ref_ptr<VideoInput> VideoDriver_OpenCV::open(const std::string& device)
{
    ref_ptr<CaptureDevice> input(new CaptureDevice(device, replay_));
    if (!input->open())
        return {};
    return input;
}

} // namespace nqar
