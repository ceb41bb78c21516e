/*
 * Frames messages over a stream socket as a fixed header followed by the body, and passes file
 * descriptors between processes as ancillary data. Both send() overloads gather header and body
 * into a list of parts that sendAll() drains, so a body is not first joined into one buffer. Both
 * receives go through header() and then fill(), which share one absolute deadline and leave the
 * reason for a failure in failure_. Once a receive fails partway, the bytes it took are gone, and
 * a later one would not start at a message's beginning.
 */
#include "reading/Protocol.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace nqi::reading {
namespace {

// Goes over the socket as it lies in memory: packed, it takes 1 + 8 = 9 bytes with no padding, the
// length in the host's byte order. Both ends must agree on this layout.
struct Header {
    std::uint8_t kind;
    std::uint64_t length;
} __attribute__((packed));

} // namespace

std::string frame(Message kind, std::string_view body)
{
    const Header header{static_cast<std::uint8_t>(kind), body.size()};
    return std::string(reinterpret_cast<const char*>(&header), sizeof header).append(body);
}

bool sendDescriptor(int socket, int descriptor, std::string_view bytes)
{
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    // Aligned because the CMSG macros treat the buffer as a cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (descriptor >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        // CMSG_LEN counts the header and the payload without the trailing padding that CMSG_SPACE
        // adds to the buffer's size.
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
    }
    ssize_t sent;
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    while ((sent = ::sendmsg(socket, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR)
        ;
    return sent == static_cast<ssize_t>(bytes.size());
}

std::optional<std::pair<int, std::string>> receiveDescriptor(int socket, std::optional<std::chrono::milliseconds> timeout)
{
    if (timeout) {
        pollfd ready{socket, POLLIN, 0};
        int polled;
        while ((polled = ::poll(&ready, 1, static_cast<int>(timeout->count()))) < 0 && errno == EINTR)
            ;
        if (polled <= 0)
            return {};
    }
    char bytes[64];
    iovec part{bytes, sizeof bytes};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    // The received descriptor is a new one that the caller must close; the flag sets close-on-exec
    // at once, so no exec in another thread can inherit it.
    while ((got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR)
        ;
    if (got <= 0)
        return {};
    int descriptor = -1;
    if (const cmsghdr* header = CMSG_FIRSTHDR(&message);
        header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
        std::memcpy(&descriptor, CMSG_DATA(header), sizeof(int));
    return std::pair{descriptor, std::string(bytes, static_cast<std::size_t>(got))};
}

namespace {

/// Writes the parts in order, as many at once as the system takes; false where the other end has gone.
bool sendAll(int socket, std::vector<iovec>& parts)
{
    std::size_t first = 0;
    while (first < parts.size()) {
        msghdr message{};
        message.msg_iov = parts.data() + first;
        // sendmsg() rejects more than IOV_MAX parts, so a longer list goes out over several
        // rounds.
        message.msg_iovlen = std::min<std::size_t>(parts.size() - first, IOV_MAX);
        ssize_t written = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // Steps over the parts sent whole, and empty ones too. With parts of 9 and 100 bytes and
        // 50 written, the first is passed and 41 remain, so the second resumes at byte 41 with 59
        // left.
        for (; first < parts.size() && static_cast<std::size_t>(written) >= parts[first].iov_len; ++first)
            written -= static_cast<ssize_t>(parts[first].iov_len);
        if (written > 0) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + written;
            parts[first].iov_len -= static_cast<std::size_t>(written);
        }
    }
    return true;
}

iovec part(const void* data, std::size_t size)
{
    return {const_cast<void*>(data), size};
}

} // namespace

bool Channel::send(Message kind, std::string_view body)
{
    const Header header{static_cast<std::uint8_t>(kind), body.size()};
    std::vector<iovec> parts{part(&header, sizeof header), part(body.data(), body.size())};
    return sendAll(socket_, parts);
}

bool Channel::send(Message kind, const WireWriter& body)
{
    const Header header{static_cast<std::uint8_t>(kind), body.size()};
    std::vector<iovec> parts{part(&header, sizeof header)};
    const std::string& own = body.own();
    // Lent spans are woven in at their offsets in own(), which must not decrease. With 10 own
    // bytes and 100 lent at offset 4, the parts after the header are own 0 to 4, the 100 lent,
    // then own 4 to 10.
    std::size_t from = 0;
    for (const WireWriter::Lent& span : body.lent()) {
        if (span.at > from)
            parts.push_back(part(own.data() + from, span.at - from));
        parts.push_back(part(span.data, span.size));
        from = span.at;
    }
    if (own.size() > from)
        parts.push_back(part(own.data() + from, own.size() - from));
    return sendAll(socket_, parts);
}

// Reads exactly `size` bytes however the stream splits them; a size of 0 succeeds without looking
// at the socket or the deadline.
bool Channel::fill(char* data, std::size_t size, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    while (size > 0) {
        if (deadline) {
            // Rounded up, so that 0.4 ms left waits 1 ms rather than counting as expired. The
            // remainder is worked out anew each round, so data that trickles in doesn't extend the
            // deadline.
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
            // Drops the reason of an earlier failure, which would otherwise be reported for this
            // one.
            failure_.clear();
            return false;
        }
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::pair<Message, std::size_t>>
Channel::header(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    Header header{};
    if (!fill(reinterpret_cast<char*>(&header), sizeof header, deadline))
        return {};
    // Checked before the callers allocate a body of this length, since the number comes from the
    // other end.
    if (header.length > maxMessageBytes) {
        failure_ = "it sends " + std::to_string(header.length) + " bytes, more than the " +
                   std::to_string(maxMessageBytes) + " that a read may hand back";
        return {};
    }
    return std::pair{static_cast<Message>(header.kind), static_cast<std::size_t>(header.length)};
}

std::optional<Frame> Channel::receive(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    const auto next = header(deadline);
    if (!next)
        return {};
    Frame frame{next->first, std::string(next->second, '\0')};
    if (!fill(frame.body.data(), frame.body.size(), deadline))
        return {};
    return frame;
}

std::optional<std::pair<Message, OwnedBytes>>
Channel::receiveOwned(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    const auto next = header(deadline);
    if (!next)
        return {};
    // Plain new[] leaves the bytes uninitialised, sparing a pass over a large body that fill()
    // overwrites anyway. An empty body still gets one byte of storage, with its size kept at 0.
    OwnedBytes body{std::unique_ptr<unsigned char[]>(new unsigned char[std::max<std::size_t>(next->second, 1)]),
                    next->second};
    if (!fill(reinterpret_cast<char*>(body.data.get()), body.size, deadline))
        return {};
    return std::pair{next->first, std::move(body)};
}

} // namespace nqi::reading
