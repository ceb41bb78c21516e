#pragma once

#include "packages/TGZArchive.h"

namespace nqi {

/// The files of an NQA container, version 1.2. In this order, with lines ending in a line feed:
///
///  - the line "NQA:1.2";
///  - a line with the byte count of the public user data in decimal, then those bytes;
///  - a Base64 line with the 16-byte session key, enciphered for the viewer's key under RSA PKCS#1 v1.5;
///  - a 16-byte IV;
///  - the tar+gzip payload under AES-128/CBC with PKCS#7 padding.
class NQAArchive : public TGZArchive {
public:
    /// Reads the stream to its end, without seeking. Throws ArchiveException or CryptException.
    explicit NQAArchive(std::istream& stream);
};

} // namespace nqi
