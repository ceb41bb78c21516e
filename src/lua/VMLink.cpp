/*
 * Ties a Lua state to its VM through one shared link, kept in a registry userdata whose __gc cuts
 * it as the state closes. Callers find the link by state and ask it for the VM, which they get
 * only on the thread that made the link. A registry reference released on another thread waits in
 * a queue until the VM's thread enters again, so that the state is touched there alone.
 */
#include "lua/VMLink.h"

#include "lua/Error.h"
#include "lua/VM.h"

namespace nqlua {
namespace {

constexpr const char* registryKey = "nqlua";

using LinkPointer = std::shared_ptr<VMLink>;

} // namespace

std::shared_ptr<VMLink> VMLink::attach(const std::shared_ptr<VM>& vm)
{
    lua_State* L = vm->state();
    auto link = std::make_shared<VMLink>(vm);
    new (lua_newuserdata(L, sizeof(LinkPointer))) LinkPointer(link);
    lua_newtable(L);
    setFunction(L, "__gc", [](lua_State* closing) {
        // Left empty rather than destroyed, since a later finaliser may still look at it.
        if (const LinkPointer last = std::move(*static_cast<LinkPointer*>(lua_touserdata(closing, 1)))) {
            const std::lock_guard lock(last->mutex_);
            last->vm_.reset();
            last->unpinned_ = nullptr;
        }
        return 0;
    });
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, registryKey);
    return link;
}

std::shared_ptr<VMLink> VMLink::of(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, registryKey);
    const auto* link = static_cast<const LinkPointer*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!link || !*link)
        throw Error("VM registry is corrupted");
    return *link;
}

bool VMLink::isLive() const
{
    const std::lock_guard lock(mutex_);
    return !vm_.expired();
}

std::shared_ptr<VM> VMLink::enter()
{
    if (std::this_thread::get_id() != thread_)
        return nullptr;
    // A reference that another thread releases meanwhile is given up at the next entry.
    if (!hasReleased_.load(std::memory_order_relaxed))
        return vm_.lock();
    const std::lock_guard lock(mutex_);
    auto vm = vm_.lock();
    // luaL_unref() needs a stack slot. Where there is none, the references stay queued and
    // hasReleased_ stays set, so that a later entry tries again.
    if (vm && !released_.empty() && lua_checkstack(vm->state(), 1)) {
        for (const int reference : released_)
            luaL_unref(vm->state(), LUA_REGISTRYINDEX, reference);
        released_.clear();
        hasReleased_ = false;
    }
    return vm;
}

VM* VMLink::enterUnpinned()
{
    if (std::this_thread::get_id() != thread_)
        return nullptr;
    // References that another thread released are given up as enter() gives them up.
    if (hasReleased_.load(std::memory_order_relaxed))
        enter();
    return unpinned_.load(std::memory_order_relaxed);
}

void VMLink::release(int reference)
{
    {
        const std::lock_guard lock(mutex_);
        // An expired VM is entered no more, so a reference queued for it would never be given up.
        if (vm_.expired())
            return;
        released_.push_back(reference);
        hasReleased_ = true;
    }
    // The block above has let go of the mutex, which enter() may lock again. On another thread
    // this returns null and the reference stays queued.
    enter();
}

} // namespace nqlua
