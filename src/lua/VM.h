#pragma once

#include "lua/BlockPool.h"
#include "lua/Convert.h"
#include "lua/Error.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nqlua {

class LibraryIndex;
class VMLink;

/// The memory that a group of VMs may take together, the lanes that they start included. Any thread may use it.
class MemoryBudget {
public:
    /// The most that the program keeps back for the values that it passes to scripts, in bytes.
    static constexpr std::size_t largestReserve = 1 << 20;

    /// In bytes. An eighth of a small limit, and at most the largest reserve, is kept for the program.
    explicit MemoryBudget(std::size_t limit) : limit_(limit), reserve_(std::min(limit / 8, largestReserve)) {}

    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    std::size_t limit() const { return limit_; }
    std::size_t used() const { return used_; }

    /// Whether scripts have left the program less than its reserve: what the program passed them since the last
    /// collection is then best collected.
    bool inReserve() const { return used_ > limit_ - reserve_; }

    /// While one lives on a thread, the allocations of that thread may take the reserve: those of the program's own
    /// pushes, so that a script that has taken all it may fails its own allocations, not the program's.
    class ProgramUse {
    public:
        ProgramUse() { ++depth; }
        ~ProgramUse() { --depth; }
        ProgramUse(const ProgramUse&) = delete;
        ProgramUse& operator=(const ProgramUse&) = delete;

    private:
        friend class MemoryBudget;
        friend class ScriptUse;
        static constinit thread_local int depth;
    };

    /// While one lives on a thread, a script that the program calls from inside one of its own uses has its own
    /// limit again.
    class ScriptUse {
    public:
        ScriptUse() : programDepth_(std::exchange(ProgramUse::depth, 0)) {}
        ~ScriptUse() { ProgramUse::depth = programDepth_; }
        ScriptUse(const ScriptUse&) = delete;
        ScriptUse& operator=(const ScriptUse&) = delete;

    private:
        int programDepth_;
    };

    /// While one lives on a thread, that thread runs a script: once the scripts are stopped, the script's own
    /// allocations fail, so that a loop that LuaJIT has compiled, and that runs no hook, still ends where it
    /// allocates.
    class ScriptRun {
    public:
        ScriptRun() { ++depth; }
        ~ScriptRun() { --depth; }
        ScriptRun(const ScriptRun&) = delete;
        ScriptRun& operator=(const ScriptRun&) = delete;

    private:
        friend class MemoryBudget;
        static constinit thread_local int depth;
    };

    /// While one lives on a thread, the program works on a call that a script of the state made into it: every
    /// allocation of the program's operator new on that thread (of every form) is refused, as std::bad_alloc or as
    /// null, where it would take the process's memory past the bound that the budget's guard set (see
    /// setCallBound()). The bound holds all that the scripts make the program take in their calls, however the
    /// library that they call keeps it. The dispatch of every call from a script sets one. One for no state (null)
    /// bounds nothing: for the program to put an object back in order after a refusal.
    class ProgramCall {
    public:
        explicit ProgramCall(lua_State* L) : state_(L), outer_(current) { current = this; }
        ~ProgramCall() { current = outer_; }
        ProgramCall(const ProgramCall&) = delete;
        ProgramCall& operator=(const ProgramCall&) = delete;

        /// Whether an allocation was refused while this lived, though the library that asked may have caught it (a
        /// stream does, and marks itself bad).
        bool refused() const { return refused_; }

        /// The one that lives on this thread, the innermost where they nest; null where the program works for none.
        static ProgramCall* active() { return current; }

        /// Whether an allocation of so many more bytes keeps the process within the bound of the state's budget.
        /// Remembers a refusal.
        bool admits(std::size_t bytes);

    private:
        static constinit thread_local ProgramCall* current;

        lua_State* state_; ///< Whose budget is looked up at each allocation, which is rare beside the calls.
        ProgramCall* outer_;
        bool refused_ = false;
    };

    /// Sets the most that the process may have allocated, in bytes, for the program's allocations in the scripts'
    /// calls to go on; none where it is SIZE_MAX. The guard of the budget sets it.
    void setCallBound(std::size_t bytes) { callBound_ = bytes; }
    std::size_t callBound() const { return callBound_; }

    /// Counts memory that the program keeps for scripts outside their states, such as the values in a linda, as
    /// their own: false, and nothing counted, where that would take the scripts past their limit.
    bool charge(std::size_t bytes)
    {
        if (used_.fetch_add(bytes) + bytes > limit_ - reserve_) {
            used_ -= bytes;
            return false;
        }
        return true;
    }

    /// Gives back what charge() counted.
    void release(std::size_t bytes) { used_ -= bytes; }

    /// Stops the scripts of the budget for good, as stopAllScripts() does those of every VM, but with their own
    /// message: for scripts that took the process's memory past its bound by ways that their budget does not count.
    /// Any thread may call it.
    void stopScripts();

    /// Whether stopScripts() has been called.
    bool scriptsStopped() const { return stopped_; }

    /// What one state's allocations count against, and what the allocator knows of the state's collector. Used on
    /// the state's thread, and destroyed after the state is closed.
    struct StateMemory {
        explicit StateMemory(MemoryBudget* over) : budget(over) {}
        ~StateMemory() { budget->used_ -= ahead; }

        StateMemory(const StateMemory&) = delete;
        StateMemory& operator=(const StateMemory&) = delete;

        /// Counts the growth against the limit, from what the state counted ahead where it can: the budget is then
        /// not written for every allocation. False, and nothing counted, where it would take the budget past the
        /// limit; what the other states of the budget counted ahead lowers that limit by as much.
        bool count(std::size_t growth, std::size_t limit)
        {
            // Where the budget is within its limit with what this state counted ahead, the growth fits.
            if (growth <= ahead && budget->used_.load(std::memory_order_relaxed) <= limit) [[likely]] {
                ahead -= growth;
                return true;
            }
            return countInBudget(growth, limit);
        }

        /// Gives back what count() counted.
        void giveBack(std::size_t bytes);

        /// Counts the growth in the budget itself, with more ahead where there is room.
        bool countInBudget(std::size_t growth, std::size_t limit);

        MemoryBudget* budget;
        lua_State* state = nullptr;   ///< Set once the state exists.
        bool collectorStopped = false; ///< A script stopped the collector (see guardBaseFunctions()).
        BlockPool blocks;              ///< Outlives the state, whose blocks it frees.
        std::size_t ahead = 0;         ///< Bytes counted in the budget that the state has not taken yet.
    };

    /// Lua's allocator over a budget, for a StateMemory: an allocation that would exceed the limit fails, which Lua
    /// raises as its "not enough memory" error. Scripts reach the limit less the reserve. A collector that a script
    /// stopped is started again once the scripts take half their limit, so that the garbage is collected before an
    /// allocation is refused. The budget counts the bytes that the state asks for; its small blocks come from, and go
    /// back to, the StateMemory's pool.
    static void* allocate(void* memory, void* block, std::size_t oldSize, std::size_t newSize);

private:
    const std::size_t limit_;
    const std::size_t reserve_;
    std::atomic<std::size_t> used_ = 0;
    std::atomic<bool> stopped_ = false;
    std::atomic<std::size_t> callBound_ = SIZE_MAX;
};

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

    /// What pushes a call's function and its arguments: any callable that takes the state, referred to for the call
    /// and never copied, so that a call allocates nothing of its own.
    class Pushes {
    public:
        template <class F>
        requires std::invocable<const F&, lua_State*>
        Pushes(const F& push) // NOLINT(google-explicit-constructor): a lambda stands for its pushes
            : push_(&push), run_([](const void* own, lua_State* L) { (*static_cast<const F*>(own))(L); })
        {
        }

        void operator()(lua_State* L) const { run_(push_, L); }

    private:
        const void* push_;
        void (*run_)(const void* push, lua_State* L);
    };

    /// As call(), for the function and the arguments that `push` pushes. A Lua error raised while they are pushed
    /// (by a failed allocation, a finaliser's error or the pushes themselves) is written to the log, and the pushes
    /// are tried again; a C++ exception that they throw is the call's failure. The results are left where the stack
    /// ended before.
    void call(Pushes push, int resultCount);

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

    /// A full collection of the garbage, at once; an error of a finaliser is dropped.
    void collectGarbage();

    /// For a VM whose own hook calls failIfStopped() every so many instructions: stopAllScripts() leaves its hook
    /// alone, since a hook set from another thread can be lost.
    void stopsInItsOwnHook();

    /// What the VM's allocations count against; null when they are not bounded.
    const std::shared_ptr<MemoryBudget>& budget() const { return budget_; }

    /// A callback's frame holds the VM by its address, on the VM's thread, without a reference: where the VM's owners
    /// let it go while frames hold it, it is deleted as the last of them ends, and until then frames may still enter it
    /// (VMLink::enterUnpinned()) as they could while a reference of theirs kept it, though VM::of() finds it closing.
    /// A frame holds it for the whole of its call, so that no callback's call is in flight once it is deleted.
    void holdForFrame() { ++frames_; }
    static void endFrame(VM* vm)
    {
        if (--vm->frames_ == 0 && vm->abandoned_) [[unlikely]]
            delete vm;
    }

private:
    friend std::shared_ptr<VM> makeVM(lua_State* adopted);
    friend std::shared_ptr<VM> makeVM(std::shared_ptr<MemoryBudget> budget);
    friend class Callback;

    VM(lua_State* adopted, std::shared_ptr<MemoryBudget> budget);
    static std::shared_ptr<VM> finish(VM* made);
    /// The deleter of the VM's owners: see holdForFrame().
    static void letGo(VM* vm);

    /// Puts the message handler at `base`, below the function and its arguments (the values on the stack from there, or
    /// what `push` pushes, which may use the budget's reserve). A Lua error raised on the way is returned, and leaves
    /// nothing of the call.
    std::optional<Error> prepareCall(const Pushes* push, int base, int valuesOnStack, int resultCount);
    /// The one protected call of the function above the message handler at `base`, which the script runs inside; its
    /// results take the handler's place.
    void callPrepared(int base, int resultCount);
    /// What the message handler of the call that just failed kept of the value raised; null where it kept nothing.
    std::shared_ptr<const RaisedValue> takeRaisedValue();
    void call(int argumentCount, int resultCount, const Pushes* push);

    std::shared_ptr<MemoryBudget> budget_; ///< Outlives the state.
    std::unique_ptr<MemoryBudget::StateMemory> memory_; ///< Of a budget's state; outlives it.
    std::unique_ptr<lua_State, decltype(&lua_close)> owned_;
    lua_State* state_;
    const void* registry_ = nullptr; ///< Names the state wherever its coroutines run.
    std::shared_ptr<VMLink> link_;
    std::vector<std::shared_ptr<const LibraryIndex>> libraries_;
    int callDepth_ = 0;
    int frames_ = 0;          ///< The callbacks' frames that hold the VM (see holdForFrame()).
    bool abandoned_ = false;  ///< The owners let the VM go while frames held it.
    int messageHandler_ = LUA_NOREF;  ///< traceback(), the handler of every protected call's errors, made once.
    bool hasLanes_ = false;
};

/// A VM over a new state, which it closes, or over the given one, which may be closed before or after it.
std::shared_ptr<VM> makeVM(lua_State* adopted = nullptr);

/// A VM over a new state whose memory counts against the budget; a null budget sets no bound. A package's scripts
/// have one.
std::shared_ptr<VM> makeVM(std::shared_ptr<MemoryBudget> budget);

/// For closing the program: from now on the scripts of every VM over a state of its own fail at their next
/// interpreted instruction, at their next call into the program and, where they have a budget, at their next
/// allocation; every later call into them fails before it starts, and so does every VM made later. A loop that
/// LuaJIT has compiled and that neither calls the program nor allocates runs no hook and is not reached. Any thread
/// may call it.
void stopAllScripts();

/// For the program's functions that scripts call, and for hooks, on the script's thread: once the script's VM is
/// stopped, raises the stop's error, and stops the VM again from this thread, where the stop cannot be lost. It
/// also runs the check of setThreadEndCheck().
inline void failIfStopped(lua_State* L);

/// Makes the finalisers that the state's scripts give the metatables of newproxy() run guarded: their errors are
/// logged, and never raised out of the allocation that ran them, which would fail a later call of the program's.
/// A budget VM's initLanes() does it; whoever opens the base library again (which brings newproxy back) does it again.
void guardFinalisers(lua_State* L);

/// Makes every loader that the state's scripts have (load, loadstring, loadfile, dofile and require's search of Lua
/// files) refuse compiled code, which LuaJIT runs unverified. A budget VM's initLanes() does it; whoever opens the base
/// library again does it again.
void loadTextOnly(lua_State* L);

/// Makes error() of the state's scripts put its place before a message of at most 64 KB only: a longer one is raised
/// as it stands, since putting the place before it would copy all of it on every raise. Makes collectgarbage("stop")
/// of a budget's state known to its allocator, which starts the collector again before it would refuse the scripts
/// memory. A budget VM's initLanes() does it; whoever opens the base library again does it again.
void guardBaseFunctions(lua_State* L);

/// Sets, for the calling thread, a check that failIfStopped() runs first, and that raises a Lua error where the
/// thread's scripts are to end for another reason; null for none.
void setThreadEndCheck(void (*check)(lua_State* L));

/// Runs calls of the Lua API that may raise (they allocate, and an allocation may run finalisers) outside any
/// protected call: a Lua error, which LuaJIT raises by unwinding as no C++ exception, is thrown as nqlua::Error.
template <class Body>
auto catchLuaErrors(lua_State* L, Body body) -> decltype(body());

[[noreturn]] void throwRaisedError(lua_State* L);

template <class Body>
auto catchLuaErrors(lua_State* L, Body body) -> decltype(body())
{
    try {
        return body();
    } catch (const std::exception&) {
        throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        if (std::current_exception())
            throw;
        throwRaisedError(L);
    }
}

/// Asks that the program end with the status, for a script that calls os.exit(): the program closes in order. Any
/// thread may call the handler. Without one, os.exit() in the scripts of a budget is refused.
void setExitHandler(std::function<void(int status)> handler);

namespace detail {

/// What failIfStopped() asks at every call of the program's from a script, with no lock taken: whether
/// stopAllScripts() has been called, and the check of setThreadEndCheck().
using ThreadEndCheck = void (*)(lua_State* L);
extern std::atomic<bool> scriptsStopped;
extern std::atomic<bool> budgetStopped; ///< MemoryBudget::stopScripts() has been called on some budget.
extern constinit thread_local ThreadEndCheck threadEnd;

void checkStop(lua_State* L);

} // namespace detail

/// Whether stopAllScripts() has been called: the program is closing. Any thread may ask.
inline bool scriptsAreStopped()
{
    return detail::scriptsStopped.load(std::memory_order_relaxed);
}

inline void failIfStopped(lua_State* L)
{
    if (detail::threadEnd || detail::scriptsStopped || detail::budgetStopped) [[unlikely]]
        detail::checkStop(L);
}

} // namespace nqlua
