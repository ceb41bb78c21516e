#pragma once

#include <stdexcept>

namespace nqxml {

/// A document is not well-formed, or lacks what its reader requires.
class XmlError : public std::runtime_error {
public:
    using runtime_error::runtime_error;
};

} // namespace nqxml
