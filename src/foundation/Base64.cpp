/*
 * Turns base64 text into bytes by collecting six bits per digit and emitting a byte once eight are
 * waiting.
 */
#include "foundation/Base64.h"

#include <stdexcept>
#include <string_view>

namespace nqar {

std::string decodeBase64(const std::string& text)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr std::string_view skipped = "= \t\n\v\f\r";
    constexpr int bitsPerDigit = 6;
    constexpr int bitsPerByte = 8;

    std::string bytes;
    unsigned bits = 0;
    int pending = 0;
    for (const char character : text) {
        if (skipped.find(character) != std::string_view::npos)
            continue;
        const auto digit = alphabet.find(character);
        if (digit == std::string_view::npos)
            throw std::invalid_argument("This contains characters not legal in a base64 encoded string.");

        bits = bits << bitsPerDigit | static_cast<unsigned>(digit);
        pending += bitsPerDigit;
        if (pending >= bitsPerByte) {
            pending -= bitsPerByte;
            // For "TWFu", T is 19 and W is 22, so bits is 19 * 64 + 22 = 1238 with 12 pending; 4
            // stay, and 1238 >> 4 is 77, 'M'. The cast drops older bits above the byte.
            bytes.push_back(static_cast<char>(bits >> pending));
        }
    }
    return bytes;
}

} // namespace nqar
