#include "reading/Protocol.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nqi::reading {
namespace {

struct Header {
    std::uint8_t kind;
    std::uint64_t length;
} __attribute__((packed));

} // namespace

bool Channel::send(Message kind, std::string_view body)
{
    const Header header{static_cast<std::uint8_t>(kind), body.size()};
    const auto write = [&](const char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t written = ::send(socket_, data, size, MSG_NOSIGNAL);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    };
    return write(reinterpret_cast<const char*>(&header), sizeof header) && write(body.data(), body.size());
}

bool Channel::fill(char* data, std::size_t size, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    while (size > 0) {
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            pollfd ready{socket_, POLLIN, 0};
            const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled == 0) {
                failure_ = "the time is up";
                return false;
            }
        }
        const ssize_t got = ::recv(socket_, data, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            failure_.clear();
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<Frame> Channel::receive(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    Header header{};
    if (!fill(reinterpret_cast<char*>(&header), sizeof header, deadline))
        return {};
    if (header.length > maxMessageBytes) {
        failure_ = "it sends " + std::to_string(header.length) + " bytes, more than the " +
                   std::to_string(maxMessageBytes) + " that a read may hand back";
        return {};
    }
    Frame frame{static_cast<Message>(header.kind), std::string(header.length, '\0')};
    if (!fill(frame.body.data(), frame.body.size(), deadline))
        return {};
    return frame;
}

} // namespace nqi::reading
