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

    explicit VMLink(const std::shared_ptr<VM>& vm) : vm_(vm), unpinned_(vm.get()) {}

    bool isLive() const;

    /// The VM if it is live and belongs to the calling thread, else null.
    std::shared_ptr<VM> enter();

    /// As enter(), without taking a reference: for a callback's frame, which holds the VM by VM::holdForFrame(), and
    /// for what runs inside one. Where the VM's owners have let it go while frames hold it, enter() gives null and this
    /// the VM, until the last of them ends.
    VM* enterUnpinned();

    /// For the VM's destructor: a VM over a state that it does not close leaves the state's link behind it.
    void forgetVm() { unpinned_ = nullptr; }

    /// Gives up a reference into the registry: at once on the VM's thread, else when that next enters.
    void release(int reference);

private:
    const std::thread::id thread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    /// Reset, under the mutex, when the state is closed: on the VM's own thread, which alone reads it without the mutex.
    std::weak_ptr<VM> vm_;
    std::vector<int> released_;
    std::atomic<bool> hasReleased_ = false; ///< Whether released_ holds any, so that enter() mostly takes no lock.
    /// The VM from its making until its state is closed or the VM is deleted. Its frames keep it from being deleted (see
    /// VM::holdForFrame()), so that on the VM's thread a pointer read here stays valid for as long as a frame holds it.
    std::atomic<VM*> unpinned_;
};

} // namespace nqlua
