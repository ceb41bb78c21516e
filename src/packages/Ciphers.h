#pragma once

#include "packages/ByteSource.h"

#include <botan/cipher_mode.h>

#include <iosfwd>
#include <memory>
#include <string>

namespace nqi {

using SecretBytes = Botan::secure_vector<std::uint8_t>;

/// Deciphers a Base64 text under RSA with PKCS#1 v1.5 padding; the key is PKCS#8, PEM or DER. Throws CryptException.
SecretBytes decryptRsa(const std::string& base64Text, const std::string& privateKey);

/// The rest of a stream, deciphered under AES-128/CBC with PKCS#7 padding. Throws CryptException.
class AesReader : public ByteSource {
public:
    static constexpr std::size_t keySize = 16;
    static constexpr std::size_t ivSize = 16;

    AesReader(std::istream& stream, const SecretBytes& key, std::span<const std::uint8_t, ivSize> iv);

    Block next() override;

private:
    std::istream& stream_;
    std::unique_ptr<Botan::Cipher_Mode> cipher_; ///< Null after the last block.
    SecretBytes block_;
};

} // namespace nqi
