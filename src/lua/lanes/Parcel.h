#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct lua_State;

namespace nqlua {
class MemoryBudget;
}

namespace nqlua::lanes {

/// Lua values on their way from one VM to another. It belongs to neither, never changes, and any thread may unpack it.
///
/// Plain values, tables with their metatables, Lua functions with their upvalues, and bound values are copied, and
/// what is one value in the source is one in the copy. Counted objects and lindas are shared. The globals, the
/// standard libraries and their functions become the receiver's own.
class Parcel {
public:
    /// Packs the values from the first position to the last. Throws nqlua::Error for one that cannot cross. What it
    /// holds counts against the memory budget of the packing VM, if it has one, for as long as it lives: a parcel that
    /// would take its scripts past their limit is refused with Lua's "not enough memory".
    Parcel(lua_State* L, int first, int last);
    ~Parcel();

    /// Pushes the values and returns their number.
    int unpack(lua_State* L) const;

private:
    struct Item;
    class Packer;
    class Unpacker;

    std::vector<Item> items_; ///< Every value that the packed ones lead to.
    std::vector<int> packed_; ///< Indices of items.
    std::shared_ptr<MemoryBudget> budget_;
    std::size_t charged_ = 0; ///< Bytes, against the budget.
};

using ParcelPointer = std::shared_ptr<const Parcel>;

} // namespace nqlua::lanes
