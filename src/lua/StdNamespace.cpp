/*
 * Declares the in-memory and file streams that scripts can create, read and write. A failed open,
 * read or write is left in the stream's state, which scripts query through good().
 */
#include "lua/StdNamespace.h"

#include "lua/Declare.h"

#include <fstream>
#include <sstream>

namespace nqlua {
namespace {

/// Fewer bytes at the end of the stream. Grows by blocks, so that a huge count costs no more than there is to read.
std::string read(std::istream& self, unsigned count)
{
    constexpr std::size_t blockSize = 65536;
    std::string bytes;
    // With a count of 100000 and 70000 bytes left, the first round reads 65536, the second asks
    // for 34464 and gets 4464, and the short read sets the fail state that ends the loop.
    while (bytes.size() < count && self) {
        const std::size_t size = bytes.size();
        bytes.resize(std::min<std::size_t>(count, size + blockSize));
        self.read(bytes.data() + size, static_cast<std::streamsize>(bytes.size() - size));
        // Cuts off the part of the block that the stream did not fill, which would otherwise reach
        // the script as zero bytes.
        bytes.resize(size + static_cast<std::size_t>(self.gcount()));
    }
    return bytes;
}

void write(std::ostream& self, std::string_view text)
{
    self.write(text.data(), static_cast<std::streamsize>(text.size()));
}

/// Writing goes on behind the text.
std::shared_ptr<std::stringstream> makeStringStream(const std::string& text)
{
    // Without `ate` the first write would start at position 0 and overwrite the text. Reading
    // still starts at the beginning.
    return std::make_shared<std::stringstream>(text, std::ios::in | std::ios::out | std::ios::ate);
}

template <class FileStream>
std::shared_ptr<FileStream> openFile(const std::string& path)
{
    // The stream adds its own direction to the mode, so an output file is created, or emptied if
    // it exists.
    return std::make_shared<FileStream>(path, std::ios::binary);
}

void declareStreams(LibraryIndex& index)
{
    // clang-format off
    Class<std::istream>(index, "std.istream")
        .method("good", [](const std::istream& self) { return self.good(); })
        .method("read", read, "count");

    Class<std::ostream>(index, "std.ostream")
        .method("good", [](const std::ostream& self) { return self.good(); })
        .method("write", write, "text");

    Class<std::stringstream, Bases<std::istream, std::ostream>>(index, "std.stringstream")
        .constructor<>()
        .factory(makeStringStream, "text")
        .method("str", [](const std::stringstream& self) { return self.str(); });

    Class<std::ifstream, Bases<std::istream>>(index, "std.ifstream")
        .factory(openFile<std::ifstream>, "path")
        .method("close", &std::ifstream::close);

    // Written bytes may wait in the stream's buffer until close() or the stream's destruction
    // flushes them.
    Class<std::ofstream, Bases<std::ostream>>(index, "std.ofstream")
        .factory(openFile<std::ofstream>, "path")
        .method("close", &std::ofstream::close);
    // clang-format on
}

} // namespace

void registerStdNamespace(LibraryIndex& index)
{
    index.include<declareStreams>();
}

} // namespace nqlua
