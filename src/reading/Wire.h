#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nqi::reading {

/// What a message or a product that cannot be taken throws: its bytes end early, or a count or kind in them is out
/// of bounds.
class Malformed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Bytes allocated with new[], as a message's body is received: a picture rebuilt from them may keep them as its own.
struct OwnedBytes {
    std::unique_ptr<unsigned char[]> data;
    std::size_t size = 0;

    std::string_view view() const { return {reinterpret_cast<const char*>(data.get()), size}; }
};

/// Appends numbers, in the byte order of the machine (both ends run on it), and texts with their length. Large spans
/// may be lent instead of copied: they stay where they lie and are sent from there (Channel::send()), so a product's
/// pixels and arrays are not copied into the message that carries them. What is lent must live, unchanged, until the
/// message is sent or its bytes taken.
class WireWriter {
public:
    /// Spans shorter than this are copied even when lent: each lent span is one more part of a send.
    static constexpr std::size_t minLentBytes = std::size_t{64} << 10;

    /// A span lent to the message: its bytes follow the first `at` bytes of its own.
    struct Lent {
        std::size_t at;
        const char* data;
        std::size_t size;
    };

    template <class Number>
    void number(Number value)
    {
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }

    void text(std::string_view value)
    {
        number<std::uint64_t>(value.size());
        bytes_.append(value);
    }

    void raw(const void* data, std::size_t size) { bytes_.append(static_cast<const char*>(data), size); }

    /// As raw(), the span lent where it is long enough.
    void lend(const void* data, std::size_t size)
    {
        if (size < minLentBytes)
            return raw(data, size);
        lent_.push_back({bytes_.size(), static_cast<const char*>(data), size});
        lentBytes_ += size;
    }

    /// As text(), its bytes lent where they are long enough.
    void lendText(std::string_view value)
    {
        number<std::uint64_t>(value.size());
        lend(value.data(), value.size());
    }

    std::size_t size() const { return bytes_.size() + lentBytes_; }

    /// Every byte of the message, what was lent copied in.
    std::string& bytes()
    {
        if (!lent_.empty()) {
            std::string whole;
            whole.reserve(size());
            std::size_t from = 0;
            for (const Lent& span : lent_) {
                whole.append(bytes_, from, span.at - from);
                whole.append(span.data, span.size);
                from = span.at;
            }
            whole.append(bytes_, from);
            bytes_ = std::move(whole);
            lent_.clear();
            lentBytes_ = 0;
        }
        return bytes_;
    }

    /// The message's own bytes, between which the lent spans lie.
    const std::string& own() const { return bytes_; }
    const std::vector<Lent>& lent() const { return lent_; }

private:
    std::string bytes_;
    std::vector<Lent> lent_;
    std::size_t lentBytes_ = 0;
};

/// Takes what a WireWriter wrote, and throws Malformed where the bytes end before a value does.
class WireReader {
public:
    explicit WireReader(std::string_view bytes) : bytes_(bytes) {}

    template <class Number>
    Number number()
    {
        Number value;
        std::memcpy(&value, take(sizeof value).data(), sizeof value);
        return value;
    }

    std::string_view text() { return take(count(1)); }

    /// A count of items of `itemBytes` each, no more than the bytes that remain could hold.
    std::uint64_t count(std::uint64_t itemBytes)
    {
        const auto value = number<std::uint64_t>();
        if (itemBytes > 0 && value > remaining() / itemBytes)
            throw Malformed("a count of " + std::to_string(value) + " items is more than the bytes after it hold");
        return value;
    }

    std::string_view take(std::size_t size)
    {
        if (size > remaining())
            throw Malformed("the bytes end within a value");
        const std::string_view part = bytes_.substr(at_, size);
        at_ += size;
        return part;
    }

    std::size_t remaining() const { return bytes_.size() - at_; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

} // namespace nqi::reading
