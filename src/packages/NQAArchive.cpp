/*
 * Turns an NQA stream into the plain tar+gzip source that the base class unpacks. openPayload()
 * runs the steps in the order of the container, and each consumes just its own bytes, so the
 * stream stands at the first enciphered byte when the AES reader takes over; steps can't be
 * swapped or left out.
 */
#include "packages/NQAArchive.h"

#include "foundation/Exception.h"
#include "packages/Ciphers.h"
#include "packages/SecureData.h"

#include <array>
#include <charconv>
#include <sstream>

namespace nqi {
namespace {

[[noreturn]] void fail(const std::string& reason)
{
    throw ArchiveException("NQA", reason);
}

// Consumes the line feed without returning it. The length is tested before a byte is added, so a
// line of exactly maxLength bytes passes. A stream that ends before the line feed counts as
// truncated.
std::string readLine(std::istream& stream, std::size_t maxLength, const std::string& what)
{
    std::string line;
    for (char character; stream.get(character); line += character) {
        if (character == '\n')
            return line;
        if (line.size() == maxLength)
            fail("the line of the " + what + " is too long");
    }
    fail("the container is truncated in the " + what);
}

void checkVersion(std::istream& stream)
{
    constexpr std::string_view signature = "NQA:";
    constexpr std::size_t maxVersionLength = 16;

    // A source that is no readable file arrives in a failed state; testing that first keeps it
    // apart from a file of another format.
    if (!stream)
        fail("the container cannot be opened");
    std::string start(signature.size(), '\0');
    if (!stream.read(start.data(), std::ssize(start)) || start != signature)
        fail("this is not an NQA container");
    if (const std::string version = readLine(stream, maxVersionLength, "version"); version != "1.2")
        fail("unknown version '" + version + "'");
}

void skipUserData(std::istream& stream)
{
    constexpr std::size_t maxCountLength = 32;
    const std::string line = readLine(stream, maxCountLength, "user data count");

    std::streamsize count = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), count);
    // The whole line must be a number: "12a" leaves end short of the line's end and is refused, as
    // are an empty line and a count too large for the type.
    if (error != std::errc() || end != line.data() + line.size() || count < 0)
        fail("'" + line + "' is not a valid user data count");
    // ignore() stops at the end of the stream, so a smaller gcount() reveals a count that is too
    // large.
    if (stream.ignore(count).gcount() != count)
        fail("the user data count " + line + " is beyond the end of the container");
}

SecretBytes readSessionKey(std::istream& stream)
{
    constexpr std::size_t maxKeyLength = 4096; // Room for the Base64 form of 16384 bits.
    const std::string line = readLine(stream, maxKeyLength, "session key");

    std::ostringstream privateKey;
    // get() finds the key only once it is registered.
    SecureData::registerPa();
    SecureData::get("PA", privateKey, SecureData::builtInKey());
    return decryptRsa(line, std::move(privateKey).str());
}

std::unique_ptr<ByteSource> openPayload(std::istream& stream)
{
    checkVersion(stream);
    skipUserData(stream);
    const SecretBytes key = readSessionKey(stream);

    std::array<std::uint8_t, AesReader::ivSize> iv;
    if (!stream.read(reinterpret_cast<char*>(iv.data()), iv.size()))
        fail("the container is truncated in the IV");
    return std::make_unique<AesReader>(stream, key, iv);
}

} // namespace

// The temporary source lives until the base constructor returns. That is long enough, since the
// payload is read to its end there.
NQAArchive::NQAArchive(std::istream& stream) : TGZArchive(*openPayload(stream)) {}

} // namespace nqi
