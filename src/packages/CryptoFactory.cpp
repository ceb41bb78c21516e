/*
 * Holds one shared factory for the process, whose CA service validates certificate chains against
 * authorities kept in memory. Authorities and the certificates to be judged are read by the same
 * parser. An authority has to be added before validate() can succeed.
 */
#include "packages/CryptoFactory.h"

#include "foundation/Exception.h"

#include <botan/certstor.h>
#include <botan/data_src.h>
#include <botan/x509path.h>

#include <mutex>

namespace nqi {
namespace {

// Guards the pointer below, not the CA service that it leads to.
std::mutex factoryMutex;
std::shared_ptr<CryptoFactory> factory;

/// One certificate in DER, or several in PEM.
std::vector<Botan::X509_Certificate> readCertificates(const std::string& bytes)
try {
    constexpr std::string_view pemStart = "-----BEGIN CERTIFICATE-----";
    // The search for a path tries every order of the intermediates.
    constexpr std::size_t maxCertificates = 6;

    std::vector<Botan::X509_Certificate> certificates;
    Botan::DataSource_Memory source(bytes);
    // Reading comes before the test, so the result is never empty: input without a certificate
    // throws. Another round follows only if a PEM header stands after the bytes consumed so far,
    // so a single DER certificate ends the loop.
    do {
        // Six certificates are accepted; a seventh header throws before that certificate is
        // parsed.
        if (certificates.size() == maxCertificates)
            throw CryptException("X509", "the certificate chain is too long");
        certificates.emplace_back(source);
    } while (bytes.find(pemStart, source.get_bytes_read()) != std::string::npos);
    return certificates;
} catch (const Botan::Exception& error) {
    throw CryptException("X509", std::string("the certificate cannot be read: ") + error.what());
}

} // namespace

CAService::CAService() : store_(std::make_unique<Botan::Certificate_Store_In_Memory>()) {}

// Defined here because the header only declares the store's type, and unique_ptr needs the
// complete type to delete it.
CAService::~CAService() = default;

void CAService::addAuthority(const std::string& certificate)
{
    for (const Botan::X509_Certificate& authority : readCertificates(certificate))
        store_->add_certificate(authority);
}

void CAService::validate(const std::string& certificate) const
try {
    // The first certificate is the one being judged. Those after it only help to build the path
    // and gain no trust from being in the same text.
    const auto result =
        x509_path_validate(readCertificates(certificate), Botan::Path_Validation_Restrictions(), *store_);
    if (!result.successful_validation())
        throw VerifyException("The certificate is not valid", result.result_string());
} catch (const Botan::Exception& error) {
    throw VerifyException("The certificate is not valid", error.what());
}

void CryptoFactory::init()
{
    instance();
}

void CryptoFactory::shutdown()
{
    // Only this reference is dropped. The next instance() makes a factory with an empty store, so
    // authorities must be added again.
    const std::lock_guard lock(factoryMutex);
    factory.reset();
}

std::shared_ptr<CryptoFactory> CryptoFactory::instance()
{
    const std::lock_guard lock(factoryMutex);
    if (!factory)
        factory = std::make_shared<CryptoFactory>();
    return factory;
}

} // namespace nqi
