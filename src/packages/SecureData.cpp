/*
 * Keeps named scrambled blobs in one map and unscrambles them only while writing them out. The
 * constructor stores a copy of the object, which still points to the caller's bytes.
 */
#include "packages/SecureData.h"

#include "foundation/Exception.h"

#include <bit>
#include <climits>
#include <ostream>

namespace nqi {

SecureData::SecureData(const char* name, const unsigned char* bytes, std::uint64_t length) : bytes_(bytes, length)
{
    registry().insert_or_assign(name, *this);
}

void SecureData::get(const std::string& name, std::ostream& stream, std::uint64_t key)
{
    const auto record = registry().find(name);
    if (record == registry().end())
        throw Exception("Secure data '" + name + "' is not exist");
    record->second.write(stream, key);
}

void SecureData::write(std::ostream& stream, std::uint64_t key) const
{
    for (const unsigned char byte : bytes_) {
        // The cast keeps the lowest eight bits, so only the key's lowest byte counts here. The
        // rotation then brings down the next one, and the key repeats after eight bytes.
        stream << static_cast<char>(byte ^ key);
        key = std::rotr(key, CHAR_BIT);
    }
}

std::map<std::string, SecureData>& SecureData::registry()
{
    static std::map<std::string, SecureData> records;
    return records;
}

} // namespace nqi
