#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <span>
#include <string>

namespace nqi {

/// A named blob of key material that the program carries in scrambled form. Scrambling keeps the blob from a search
/// of the executable for text; it is no cipher. For the thread that loads packages.
class SecureData {
public:
    /// Registers the record, in place of one of the same name. The bytes must last as long as the process.
    SecureData(const char* name, const unsigned char* bytes, std::uint64_t length);

    /// Writes out the blob of that name; throws Exception when there is none.
    static void get(const std::string& name, std::ostream& stream, std::uint64_t key);

    /// Writes each byte combined by exclusive or with the key's bytes in turn, the least significant first.
    void write(std::ostream& stream, std::uint64_t key) const;

    /// Registers the CA certificate of the build as "CA", once.
    static void registerCa();

    /// Registers the viewer's private key of the build as "PA", once.
    static void registerPa();

    /// The key with which the build scrambled those two.
    static std::uint64_t builtInKey();

private:
    static std::map<std::string, SecureData>& registry();

    std::span<const unsigned char> bytes_;
};

} // namespace nqi
