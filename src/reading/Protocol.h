#pragma once

#include "reading/Wire.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace nqi::reading {

/// The messages of a read, each a kind, a length and that many bytes. The runtime sends one Read; the reading process
/// answers with any number of Wanted (each answered by Bytes, Given or Missing; Bytes by a Done once they are read)
/// and Note, then one Product or Refused.
enum class Message : std::uint8_t {
    Read = 1,    ///< What: the kind of object, the entry's name, its bytes, and for a font its resolution.
    Wanted = 2,  ///< A file that the file names: its name, the kind of object, and the folders to look in.
    Given = 3,   ///< The product of the wanted file, read in a process of its own.
    Missing = 4, ///< No such file, or one that was refused, with its record already written.
    Note = 5,    ///< A record for the log, about a part of the file that was left out.
    Product = 6, ///< The object read, in the form of Product.h.
    Refused = 7, ///< Why the file gives no object.
    Bytes = 8,   ///< The wanted file's entry name and bytes, screened, for the reading process to read itself.
    Done = 9,    ///< The file of the last Bytes is read; why it gave nothing, or "".
};

/// The kind of object that a read asks for. A font's Read gives the resolution of its glyphs after its bytes (two
/// 32-bit numbers, across and up), and its product is that of FontProduct.h.
enum class Wanted : std::uint8_t { Node = 1, Image, HeightField, Object, Shader, Font };

/// The most bytes of one message: a product whose pictures fill their budget, and the room of the rest.
constexpr std::uint64_t maxMessageBytes = std::uint64_t{320} << 20;

struct Frame {
    Message kind;
    std::string body;
};

/// One end of the socket of a read. Not thread safe; the runtime's end is used by one read at a time.
class Channel {
public:
    explicit Channel(int socket) : socket_(socket) {}

    /// False where the other end has gone.
    bool send(Message kind, std::string_view body);
    /// As above, what the body lends sent from where it lies.
    bool send(Message kind, const WireWriter& body);

    /// The next message, or none where the other end has gone, the time is up, or the message is longer than
    /// maxMessageBytes. Without a deadline it waits as long as it takes.
    std::optional<Frame> receive(std::optional<std::chrono::steady_clock::time_point> deadline = {});

    /// As receive(), the body in bytes of its own, not filled before they come.
    std::optional<std::pair<Message, OwnedBytes>>
    receiveOwned(std::optional<std::chrono::steady_clock::time_point> deadline = {});

    /// Why the last receive() gave none: "" for the end of the stream.
    const std::string& failure() const { return failure_; }

    int socket() const { return socket_; }

private:
    bool fill(char* data, std::size_t size, std::optional<std::chrono::steady_clock::time_point> deadline);
    /// The next message's kind and length, or none as receive() gives none.
    std::optional<std::pair<Message, std::size_t>> header(std::optional<std::chrono::steady_clock::time_point> deadline);

    int socket_;
    std::string failure_;
};

/// The bytes of a message as send() writes them.
std::string frame(Message kind, std::string_view body);

/// Sends a descriptor with a few bytes over a Unix socket; false where the other end has gone.
bool sendDescriptor(int socket, int descriptor, std::string_view bytes);

/// A descriptor sent with sendDescriptor() (-1 where none came with them) and its bytes; none at the end of the stream
/// or after `timeout`.
std::optional<std::pair<int, std::string>> receiveDescriptor(int socket,
                                                             std::optional<std::chrono::milliseconds> timeout = {});

} // namespace nqi::reading
