/*
 * Keeps a snapshot of the devices that the registered drivers list, and shares each open device
 * among its users. refresh() rebuilds the snapshot, from the timer or a direct call, and
 * openVideoInput() accepts only ids found in it unless the device is already open. Open devices
 * are remembered weakly, so the substitutes handed out keep them alive, not the server. mutex_
 * guards the drivers, ids and devices, while a separate mutex guards the single instance.
 */
#include "nqar2/VideoServer.h"
#include "foundation/Logger.h"
#include "nqar2/VideoInputSubstitute.h"
#include "nqar2/base/Exception.h"

#include <algorithm>

namespace nqar {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_ar2.nqar2.VideoServer");

std::mutex instanceMutex;
std::shared_ptr<VideoServer> theInstance;

} // namespace

void VideoServer::init()
{
    const std::lock_guard lock(instanceMutex);
    if (!theInstance)
        theInstance = std::make_shared<VideoServer>();
}

std::shared_ptr<VideoServer> VideoServer::instance()
{
    const std::lock_guard lock(instanceMutex);
    return theInstance;
}

void VideoServer::deinit()
{
    // Declared outside the block so that, if this is the last reference, the server is destroyed
    // after instanceMutex is released; its destruction may wait for the pipeline's worker.
    std::shared_ptr<VideoServer> server;
    {
        const std::lock_guard lock(instanceMutex);
        server = std::move(theInstance);
    }
}

VideoServer::VideoServer() : pipeline_(new Pipeline)
{
    timer_ = pipeline_->addTimer(refreshInterval, [this] { refresh(); });
}

VideoServer::~VideoServer()
{
    pipeline_->cancelTimer(timer_);
}

void VideoServer::registerDriver(const ref_ptr<VideoDriver>& driver)
{
    if (!driver)
        throw Exception("Failed video driver registering.");
    {
        const std::lock_guard lock(mutex_);
        drivers_[driver->getId()] = driver;
    }
    // Called after the block because refresh() locks mutex_ itself, and the mutex is not
    // recursive.
    refresh();
}

void VideoServer::stopAutoUpdate()
{
    pipeline_->cancelTimer(timer_);
}

void VideoServer::refresh()
{
    // Works on a copy, so drivers are queried without the lock and other callers need not wait for
    // them.
    std::map<int, ref_ptr<VideoDriver>> drivers;
    {
        const std::lock_guard lock(mutex_);
        drivers = drivers_;
    }
    std::vector<VideoInputId> ids;
    for (const auto& [driverId, driver] : drivers)
        for (std::string& device : driver->listDevices())
            ids.push_back({driverId, std::move(device)});

    std::vector<ref_ptr<VideoInput>> unplugged;
    {
        const std::lock_guard lock(mutex_);
        ids_ = ids;
        for (auto entry = devices_.begin(); entry != devices_.end();) {
            auto device = entry->second.lock();
            const bool listed = std::find(ids.begin(), ids.end(), entry->first) != ids.end();
            if (device && !listed)
                unplugged.push_back(std::move(device));
            // Keeps an entry only while it is listed and its input is alive. An unplugged device
            // is erased here but survives in `unplugged` until it is stopped below, outside the
            // lock.
            entry = listed && entry->second.lock() ? std::next(entry) : devices_.erase(entry);
        }
    }
    for (const ref_ptr<VideoInput>& device : unplugged) {
        logger.info() << "Camera unplugged";
        device->stop();
    }
}

std::vector<VideoServer::VideoInputId> VideoServer::getVideoInputIds() const
{
    const std::lock_guard lock(mutex_);
    return ids_;
}

ref_ptr<VideoInput> VideoServer::openVideoInput(const VideoInputId& id)
{
    const std::lock_guard lock(mutex_);
    ref_ptr<VideoInput> device;
    if (const auto open = devices_.find(id); open != devices_.end())
        device = open->second.lock();
    if (!device) {
        const auto driver = drivers_.find(id.driverId);
        if (driver != drivers_.end() && std::find(ids_.begin(), ids_.end(), id) != ids_.end())
            device = driver->second->open(id.deviceName);
        if (!device) {
            logger.err() << "Can't get video source!";
            return {};
        }
        // The lock is held from the lookup to this line, so two simultaneous calls for one id open
        // the device once and get two substitutes over it.
        devices_[id] = device;
    }
    return new VideoInputSubstitute(device);
}

} // namespace nqar
