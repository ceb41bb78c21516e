#pragma once

#include <string>

namespace nqi {

class FilesArchive;

/// Decides whether a package of one version may be loaded.
class NQIContentVerifier {
public:
    explicit NQIContentVerifier(std::string version) : version_(std::move(version)) {}

    /// Throws an Exception unless the package has this version, a valid certificate from the viewer's CA, and an AR
    /// configuration with supported handlers only. The certificate vouches for an author, not for the files.
    void verify(const FilesArchive& archive) const;

private:
    std::string version_;
};

} // namespace nqi
