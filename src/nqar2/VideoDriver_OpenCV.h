#pragma once

#include "nqar2/VideoDriver.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace nqar {

/// Cameras through OpenCV's video capture: the V4L2 capture devices, or, where the environment variable
/// NQ_CAMERAS is set, the video and picture files it names (separated by colons; "\:" is a colon within a name), each
/// replayed in a loop at its own frame rate (30 for a picture). A named file that does not exist, or that gives no
/// picture (a picture that does not decode, a video whose first frame does not), is an unplugged camera; a file is
/// tried again whenever it changes. An open camera whose file changes (another file renamed over it, or new contents
/// written into it) is unplugged and plugged in again: it reads the new file, and tells its listeners that it
/// restarted.
class VideoDriver_OpenCV : public VideoDriver {
public:
    static constexpr int id = 1301;
    static constexpr double pictureRate = 30;

    /// What a file is: its identity, size and times of change, which tell a file replaced under its name.
    struct FileStamp {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified = 0, changed = 0; ///< Nanoseconds.
        bool operator==(const FileStamp&) const = default;
    };

    /// Reads NQ_CAMERAS.
    VideoDriver_OpenCV();

    int getId() const override { return id; }
    std::vector<std::string> listDevices() override;
    ref_ptr<VideoInput> open(const std::string& device) override;

private:
    struct Trial {
        FileStamp stamp;
        bool givesPictures = false;
    };

    /// Whether the file gives pictures, tried once for each state of the file.
    bool givesPictures(const std::string& path);

    bool replay_ = false;
    std::vector<std::string> files_;
    std::mutex mutex_;
    std::map<std::string, Trial> trials_;
};

} // namespace nqar
