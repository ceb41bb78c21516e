#include "lua/HeldMemory.h"

#include "lua/Error.h"
#include "lua/VM.h"
#include "lua/VMLink.h"

#include <lua.hpp>

#include <algorithm>
#include <climits>

namespace nqlua {
namespace {

struct Collection {
    int what;
    int data;
};

/// Runs the collector under a protected call: an error that a finaliser raises ends this collection, and belongs to
/// no call of the script's.
void collect(lua_State* L, Collection collection)
{
    const int top = lua_gettop(L);
    lua_cpcall(
        L,
        [](lua_State* L) {
            const auto& collection = *static_cast<const Collection*>(lua_touserdata(L, 1));
            lua_gc(L, collection.what, collection.data);
            return 0;
        },
        &collection);
    lua_settop(L, top);
}

/// The collector's steps are counted in kilobytes of allocation.
int kilobytes(std::size_t bytes)
{
    return static_cast<int>(std::min<std::size_t>(bytes >> 10, INT_MAX));
}

std::shared_ptr<MemoryBudget> budgetOf(lua_State* L)
{
    // Also inside a callback whose VM its owners let go meanwhile.
    const VM* vm = VMLink::of(L)->enterUnpinned();
    return vm ? vm->budget() : nullptr;
}

} // namespace

HeldMemory::~HeldMemory()
{
    if (budget_)
        budget_->release(bytes_);
}

void HeldMemory::count(CallingScript script, std::size_t bytes)
{
    lua_State* L = script.state;
    std::shared_ptr<MemoryBudget> budget = budgetOf(L);
    const bool sameBudget = budget == budget_;
    const std::size_t counted = sameBudget ? bytes_ : 0;
    if (budget && bytes > counted) {
        const std::size_t growth = bytes - counted;
        collect(L, {LUA_GCSTEP, kilobytes(growth)});
        if (!budget->charge(growth)) {
            collect(L, {LUA_GCCOLLECT, 0});
            if (!budget->charge(growth))
                throw Error("not enough memory");
        }
    } else if (budget && bytes < counted) {
        budget->release(counted - bytes);
    }
    if (!sameBudget && budget_)
        budget_->release(bytes_);
    budget_ = std::move(budget);
    bytes_ = budget_ ? bytes : 0;
}

void HeldMemory::settle(std::size_t bytes)
{
    if (!budget_)
        return;
    if (bytes < bytes_) {
        budget_->release(bytes_ - bytes);
        bytes_ = bytes;
    } else if (bytes > bytes_ && budget_->charge(bytes - bytes_)) {
        bytes_ = bytes;
    }
}

void HeldMemory::swap(HeldMemory& other) noexcept
{
    std::swap(budget_, other.budget_);
    std::swap(bytes_, other.bytes_);
}

} // namespace nqlua
