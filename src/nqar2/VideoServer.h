#pragma once

#include "nqar2/VideoDriver.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nqar {

/// The process-wide list of cameras. Its own pipeline refreshes the list once a second; a device that leaves the
/// list is stopped. Any thread may call it.
class VideoServer {
public:
    /// An available input: two identifiers name the same input when both fields are equal.
    struct VideoInputId {
        int driverId = 0;
        std::string deviceName;

        // The check takes the defaulted comparison's own zero for a null pointer.
        auto operator<=>(const VideoInputId&) const = default; // NOLINT(modernize-use-nullptr)
    };

    static constexpr double refreshInterval = 1.0;

    /// Creates the server unless it exists.
    static void init();

    /// Empty before init() and after deinit().
    static std::shared_ptr<VideoServer> instance();
    static void deinit();

    VideoServer();
    ~VideoServer();

    /// Adds the driver under its id and refreshes the list; throws nqar::Exception for a null driver.
    void registerDriver(const ref_ptr<VideoDriver>& driver);

    /// Cancels the refresh once a second.
    void stopAutoUpdate();

    /// Asks every driver for its devices now.
    void refresh();

    std::vector<VideoInputId> getVideoInputIds() const;

    /// A new substitute over the device's input, which is opened unless it still is; null when the id has no driver
    /// or the device cannot be opened.
    ref_ptr<VideoInput> openVideoInput(const VideoInputId& id);

private:
    ref_ptr<Pipeline> pipeline_;
    int timer_ = 0;
    mutable std::mutex mutex_;
    std::map<int, ref_ptr<VideoDriver>> drivers_;
    std::vector<VideoInputId> ids_;
    std::map<VideoInputId, observer_ptr<VideoInput>> devices_;
};

} // namespace nqar
