#pragma once

#include <memory>
#include <string>

namespace Botan {
class Certificate_Store_In_Memory;
}

namespace nqi {

/// The certificate authorities that the viewer trusts. Certificates are X.509, PEM or DER; one that cannot be read
/// throws CryptException. For one thread at a time.
class CAService {
public:
    CAService();
    ~CAService();

    /// Adding an authority again changes nothing.
    void addAuthority(const std::string& certificate);

    /// Throws VerifyException unless the certificate is valid now and chains to an authority. In PEM, the certificates
    /// of intermediate authorities may follow it. The network is never asked.
    void validate(const std::string& certificate) const;

private:
    std::unique_ptr<Botan::Certificate_Store_In_Memory> store_;
};

/// The process-wide state of cryptography. Any thread may call the static members.
class CryptoFactory {
public:
    /// Creates the factory, with an empty CA service, unless it exists.
    static void init();

    /// Destroys the factory, as soon as a verification that is under way lets go of it.
    static void shutdown();

    /// Creates the factory if need be.
    static std::shared_ptr<CryptoFactory> instance();

    CAService& getCAService() { return caService_; }

private:
    CAService caService_;
};

} // namespace nqi
