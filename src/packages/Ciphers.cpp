/*
 * Recovers a session key with RSA and deciphers a stream with AES, one block at a time.
 * decryptRsa() yields the raw key bytes that an AesReader takes together with its IV. After that,
 * next() alone drives the stream until the cipher is used up. Both functions turn Botan's
 * exceptions into CryptException.
 */
#include "packages/Ciphers.h"

#include "foundation/Exception.h"

#include <botan/base64.h>
#include <botan/data_src.h>
#include <botan/pkcs8.h>
#include <botan/pubkey.h>
#include <botan/system_rng.h>

#include <istream>
#include <utility>

namespace nqi {
namespace {

std::unique_ptr<Botan::Private_Key> loadPrivateKey(const std::string& bytes)
try {
    Botan::DataSource_Memory source(bytes);
    return Botan::PKCS8::load_key(source);
} catch (const Botan::Exception&) {
    // The library's message may quote the key.
    throw CryptException("RSA", "the viewer's key is not a plain PKCS#8 private key");
}

SecretBytes decodeBase64(const std::string& text)
try {
    return Botan::base64_decode(text);
} catch (const Botan::Exception&) {
    throw CryptException("RSA", "the enciphered key is not Base64");
}

} // namespace

SecretBytes decryptRsa(const std::string& base64Text, const std::string& privateKey)
try {
    const auto key = loadPrivateKey(privateKey);
    return Botan::PK_Decryptor_EME(*key, Botan::system_rng(), "EME-PKCS1-v1_5").decrypt(decodeBase64(base64Text));
} catch (const Botan::Exception&) {
    throw CryptException(
        "RSA", "the session key is damaged or was made for another viewer's key; tools/make-package --viewer-key "
               "KEY DIRECTORY CONTAINER packs the container for the viewer whose key that is");
}

AesReader::AesReader(std::istream& stream, const SecretBytes& key, std::span<const std::uint8_t, ivSize> iv)
    : stream_(stream), cipher_(Botan::Cipher_Mode::create_or_throw("AES-128/CBC/PKCS7", Botan::DECRYPTION))
{
    // The AesReader constructor does not convert Botan's exceptions, so a key of the wrong length
    // is caught before set_key() can throw one.
    if (key.size() != keySize)
        throw CryptException("AES", "the session key does not have 16 bytes");
    cipher_->set_key(key);
    cipher_->start(iv.data(), iv.size());
}

ByteSource::Block AesReader::next()
try {
    // finish() consumes the cipher, so a null one marks the end and makes each later call return
    // an empty block.
    if (!cipher_)
        return {};

    block_.resize(blockSize);
    stream_.read(reinterpret_cast<char*>(block_.data()), std::ssize(block_));
    block_.resize(static_cast<std::size_t>(stream_.gcount()));

    // The last block must go to finish(), which removes the padding, so the end has to be noticed
    // before deciphering. A payload of exactly 65536 bytes fills the first read without reaching
    // the end; only peek() shows that nothing follows. With 65552 bytes, the second read gets 16,
    // and if they are all padding the block comes out empty, which callers read as the end.
    if (stream_.peek() == std::istream::traits_type::eof())
        std::exchange(cipher_, nullptr)->finish(block_);
    else
        cipher_->update(block_);
    return block_;
} catch (const Botan::Exception&) {
    throw CryptException("AES", "the payload is truncated or damaged");
}

} // namespace nqi
