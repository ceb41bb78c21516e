#include "lua/Hold.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace nqlua {
namespace {

/// Never destroyed: a VM may be closed by a static destructor.
struct IdentityTable {
    std::mutex mutex;
    std::unordered_map<const void*, std::weak_ptr<CountedHold>> holds;
    std::unordered_set<std::shared_ptr<Hold>> weak;

    static IdentityTable& instance()
    {
        static auto& table = *new IdentityTable;
        return table;
    }
};

class SharedHold : public Hold {
public:
    explicit SharedHold(std::shared_ptr<const void> owner) : owner_(std::move(owner)) {}

private:
    std::shared_ptr<const void> owner_;
};

} // namespace

class CountedHold : public Hold {
public:
    enum class State { Kept, Lent, Returned };

    static std::shared_ptr<CountedHold> findOrMake(const void* identity, const Counter& counter, State state)
    {
        try {
            IdentityTable& table = IdentityTable::instance();
            const std::lock_guard lock(table.mutex);
            std::weak_ptr<CountedHold>& entry = table.holds[identity];
            auto hold = entry.lock();
            if (!hold)
                entry = hold = std::make_shared<CountedHold>(identity, counter, state);
            return hold;
        } catch (...) {
            // Refused the memory of its hold, an object that nothing holds yet, such as a binding's new result, is
            // released here rather than lost; one that others hold is left as it was.
            if (state == State::Kept) {
                counter.ref(identity);
                counter.unref(identity);
            }
            throw;
        }
    }

    CountedHold(const void* identity, const Counter& counter, State state)
        : identity_(identity), counter_(counter), state_(state)
    {
        counter_.ref(identity_);
    }

    ~CountedHold() override
    {
        if (state_ == State::Returned)
            return;
        leaveTable();
        counter_.unref(identity_);
    }

    bool alive() const override { return state_ != State::Returned; }
    /// Whether it is an object's lasting hold, which stays in the table for as long as it lives.
    bool kept() const { return state_ == State::Kept; }
    bool lent() const override { return state_ != State::Kept; }

    void endLoan()
    {
        state_ = State::Returned;
        leaveTable();
        counter_.unrefNoDelete(identity_);
    }

private:
    void leaveTable() const
    {
        IdentityTable& table = IdentityTable::instance();
        const std::lock_guard lock(table.mutex);
        const auto entry = table.holds.find(identity_);
        // Between the last userdata's end and here, another thread may have made the object a new hold.
        if (entry != table.holds.end() && (state_ == State::Returned || entry->second.expired()))
            table.holds.erase(entry);
    }

    const void* identity_;
    const Counter& counter_;
    std::atomic<State> state_;
};

namespace {

/// The holds that this thread found last, by identity: a kept hold that is still alive is the one in the table, since
/// it leaves the table only once it has expired. The entries are weak, and so keep no object alive. Each identity has
/// two places, the last found first, so that two objects handed over together, such as a node and its visitor, stay.
class RecentHolds {
public:
    RecentHolds() = default;
    ~RecentHolds() { ended = true; }

    RecentHolds(const RecentHolds&) = delete;
    RecentHolds& operator=(const RecentHolds&) = delete;

    /// Set as the thread ends, after which its objects, such as those that the finalisers of a VM closed by a static
    /// destructor hand to scripts, are found in the table alone.
    static constinit thread_local bool ended;

    std::shared_ptr<CountedHold> find(const void* identity)
    {
        Entry* pair = pairOf(identity);
        for (Entry* entry = pair; entry != pair + 2; ++entry)
            if (entry->identity == identity)
                if (std::shared_ptr<CountedHold> hold = entry->hold.lock(); hold && hold->kept())
                    return hold;
        return nullptr;
    }

    void remember(const void* identity, const std::shared_ptr<CountedHold>& hold)
    {
        Entry* pair = pairOf(identity);
        if (pair[0].identity != identity)
            pair[1] = std::move(pair[0]);
        pair[0] = {identity, hold};
    }

private:
    struct Entry {
        const void* identity = nullptr;
        std::weak_ptr<CountedHold> hold;
    };

    static constexpr int pairBits = 5;

    Entry* pairOf(const void* identity)
    {
        constexpr std::uint64_t golden = 0x9e3779b97f4a7c15;
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(identity));
        return &entries_[2 * ((address * golden) >> (64 - pairBits))];
    }

    std::array<Entry, 2 << pairBits> entries_;
};

constinit thread_local bool RecentHolds::ended = false;
thread_local RecentHolds recentHolds;

} // namespace

std::shared_ptr<Hold> holdCounted(const void* identity, const Counter& counter)
{
    if (RecentHolds::ended) [[unlikely]]
        return CountedHold::findOrMake(identity, counter, CountedHold::State::Kept);
    if (std::shared_ptr<CountedHold> hold = recentHolds.find(identity))
        return hold;
    std::shared_ptr<CountedHold> hold = CountedHold::findOrMake(identity, counter, CountedHold::State::Kept);
    if (hold->kept())
        recentHolds.remember(identity, hold);
    return hold;
}

bool isLent(const void* identity)
{
    std::shared_ptr<CountedHold> hold; // Outlasts the lock, which its destructor takes.
    IdentityTable& table = IdentityTable::instance();
    const std::lock_guard lock(table.mutex);
    if (const auto entry = table.holds.find(identity); entry != table.holds.end())
        hold = entry->second.lock();
    return hold && hold->lent();
}

std::shared_ptr<Hold> holdShared(std::shared_ptr<const void> owner)
{
    return std::make_shared<SharedHold>(std::move(owner));
}

void markWeak(const std::shared_ptr<Hold>& hold, bool weak)
{
    IdentityTable& table = IdentityTable::instance();
    const std::lock_guard lock(table.mutex);
    if (weak)
        table.weak.insert(hold);
    else
        table.weak.erase(hold);
}

void Loan::begin(const void* identity, const Counter& counter)
{
    hold_ = CountedHold::findOrMake(identity, counter, CountedHold::State::Lent);
}

void Loan::end()
{
    hold_->endLoan();
}

} // namespace nqlua
