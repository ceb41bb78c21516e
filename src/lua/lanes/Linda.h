#pragma once

#include "lua/lanes/Parcel.h"
#include "lua/lanes/Waiting.h"

#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace nqlua::lanes {

/// Queues of values under keys, through which lanes talk. Any thread may use it. Waiting is that of waitUntil().
class Linda {
public:
    using Key = std::variant<bool, double, std::string>;
    using Values = std::vector<ParcelPointer>;

    struct Received {
        std::size_t key; ///< Its place among those that were asked for.
        ParcelPointer value;
    };

    static constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

    /// Appends all the values once the key's limit has room for them; false when it has none by the deadline.
    bool send(const Key& key, const Values& values, Deadline deadline);

    /// Takes the oldest value of the first of the keys that has one.
    std::optional<Received> receive(const std::vector<Key>& keys, Deadline deadline);

    /// Replaces what the key holds, whatever its limit.
    void set(const Key& key, const Values& values);

    /// The oldest values, which stay where they are.
    Values get(const Key& key, std::size_t count);

    void limit(const Key& key, std::size_t count);
    std::size_t count(const Key& key);

    /// Of the keys that hold a value.
    std::map<Key, std::size_t> counts();

private:
    std::size_t countLocked(const Key& key) const;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::map<Key, std::deque<ParcelPointer>> queues_; ///< None is empty.
    std::map<Key, std::size_t> limits_;
};

} // namespace nqlua::lanes
