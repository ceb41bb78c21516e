#pragma once

#include "lua/Convert.h"

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace nqlua {

class LibraryIndex;
class VMLink;

/// One Lua state with the framework's globals. It belongs to the thread that made it: only that
/// thread may use it or release it, and its callbacks are silent on any other.
class VM {
public:
    ~VM();

    VM(const VM&) = delete;
    VM& operator=(const VM&) = delete;

    /// The VM of a state or of one of its coroutines. Throws nqlua::Error where it has none.
    static std::shared_ptr<VM> of(lua_State* L);

    lua_State* state() const { return state_; }

    /// Opens every standard library and sets the global "lanes". Must come before addLibrary().
    void initLanes();

    /// Sets one global for each top-level namespace of the index.
    void addLibrary(std::shared_ptr<const LibraryIndex> index);

    const std::vector<std::shared_ptr<const LibraryIndex>>& libraries() const { return libraries_; }

    /// Runs Lua source. Throws nqlua::Error for compiled code, for a syntax error and for an error of the script.
    void runChunk(std::istream& source, const std::string& chunkName);

    /// Calls the function that lies below its arguments on the stack, and leaves the results in their place.
    /// A Lua error leaves nothing, and is thrown as nqlua::Error with its traceback.
    void call(int argumentCount, int resultCount);

    /// Converts the value like the result of a bound function.
    template <class T>
    void setGlobal(const char* name, T&& value)
    {
        reserveStack(LUA_MINSTACK);
        toLua(state_, std::forward<T>(value));
        lua_setglobal(state_, name);
    }

    /// Throws nqlua::Error where the stack cannot grow by that much.
    void reserveStack(int slots);

private:
    friend std::shared_ptr<VM> makeVM(lua_State* adopted);
    friend class Callback;

    explicit VM(lua_State* adopted);

    std::unique_ptr<lua_State, decltype(&lua_close)> owned_;
    lua_State* state_;
    std::shared_ptr<VMLink> link_;
    std::vector<std::shared_ptr<const LibraryIndex>> libraries_;
    int callDepth_ = 0;
    bool hasLanes_ = false;
};

/// A VM over a new state, which it closes, or over the given one, which may be closed before or after it.
std::shared_ptr<VM> makeVM(lua_State* adopted = nullptr);

} // namespace nqlua
