#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct lua_State;

namespace nqlua {

class VM;

/// What a VM shares with its state and its callbacks, any of which may outlive it. Any thread may use it.
class VMLink {
public:
    /// Makes the link of a new VM and leaves it in the state's registry.
    static std::shared_ptr<VMLink> attach(const std::shared_ptr<VM>& vm);

    /// Throws nqlua::Error where the state has none.
    static std::shared_ptr<VMLink> of(lua_State* L);

    explicit VMLink(const std::shared_ptr<VM>& vm) : vm_(vm) {}

    bool isLive() const;

    /// The VM if it is live and belongs to the calling thread, else null.
    std::shared_ptr<VM> enter();

    /// Gives up a reference into the registry: at once on the VM's thread, else when that next enters.
    void release(int reference);

private:
    const std::thread::id thread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    /// Reset, under the mutex, when the state is closed: on the VM's own thread, which alone reads it without the mutex.
    std::weak_ptr<VM> vm_;
    std::vector<int> released_;
    std::atomic<bool> hasReleased_ = false; ///< Whether released_ holds any, so that enter() mostly takes no lock.
};

} // namespace nqlua
