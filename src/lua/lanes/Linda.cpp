/*
 * Passes parcels between threads through one queue per key, all under a single mutex. Senders that
 * wait for room and receivers that wait for a value share one condition, so a change wakes them
 * all and each checks its own case again. A queue is erased as it runs empty, so that a key's
 * presence in the map means that it holds a value.
 */
#include "lua/lanes/Linda.h"

#include <algorithm>

namespace nqlua::lanes {

bool Linda::send(const Key& key, const Values& values, Deadline deadline)
{
    const auto hasRoom = [&] {
        const auto limit = limits_.find(key);
        // With a limit of 3 and 2 values queued, one more fits and a batch of two waits. A batch
        // is never split.
        return limit == limits_.end() || countLocked(key) + values.size() <= limit->second;
    };
    std::unique_lock lock(mutex_);
    if (!waitUntil(lock, changed_, deadline, hasRoom))
        return false;
    for (const ParcelPointer& value : values)
        queues_[key].push_back(value);
    changed_.notify_all();
    return true;
}

std::optional<Linda::Received> Linda::receive(const std::vector<Key>& keys, Deadline deadline)
{
    const auto firstWithValue = [&] {
        // The order of the keys is their priority, whichever value is older.
        return std::ranges::find_if(keys, [&](const Key& key) { return queues_.contains(key); });
    };
    std::unique_lock lock(mutex_);
    if (!waitUntil(lock, changed_, deadline, [&] { return firstWithValue() != keys.end(); }))
        return std::nullopt;

    const auto key = firstWithValue();
    auto& queue = queues_[*key];
    Received received{static_cast<std::size_t>(key - keys.begin()), std::move(queue.front())};
    queue.pop_front();
    if (queue.empty())
        queues_.erase(*key);
    changed_.notify_all();
    return received;
}

void Linda::set(const Key& key, const Values& values)
{
    decltype(queues_)::node_type former; // Outlasts the lock: it may hold the last reference to anything.
    const std::lock_guard lock(mutex_);
    former = queues_.extract(key);
    if (!values.empty())
        queues_[key].assign(values.begin(), values.end());
    changed_.notify_all();
}

Linda::Values Linda::get(const Key& key, std::size_t count)
{
    const std::lock_guard lock(mutex_);
    Values values(std::min(count, countLocked(key)));
    // Without this check, operator[] would make an empty queue for a key that has none, and
    // receive() would take it for one with a value.
    if (!values.empty())
        std::copy_n(queues_[key].begin(), values.size(), values.begin());
    return values;
}

void Linda::limit(const Key& key, std::size_t count)
{
    const std::lock_guard lock(mutex_);
    limits_[key] = count;
    // A raised limit may let a waiting sender go on. A lowered one removes nothing that is queued.
    changed_.notify_all();
}

std::size_t Linda::count(const Key& key)
{
    const std::lock_guard lock(mutex_);
    return countLocked(key);
}

std::map<Linda::Key, std::size_t> Linda::counts()
{
    std::map<Key, std::size_t> counts;
    const std::lock_guard lock(mutex_);
    for (const auto& [key, queue] : queues_)
        counts[key] = queue.size();
    return counts;
}

std::size_t Linda::countLocked(const Key& key) const
{
    const auto queue = queues_.find(key);
    return queue == queues_.end() ? 0 : queue->second.size();
}

} // namespace nqlua::lanes
