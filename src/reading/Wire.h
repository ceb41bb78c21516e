#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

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

/// Appends numbers, in the byte order of the machine (both ends run on it), and texts with their length.
class WireWriter {
public:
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

    std::size_t size() const { return bytes_.size(); }
    std::string& bytes() { return bytes_; }

private:
    std::string bytes_;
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
