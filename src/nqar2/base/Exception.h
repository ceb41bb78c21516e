#pragma once

#include <stdexcept>
#include <string>

namespace nqar {

/// The AR engine's exception: a message only.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : runtime_error(message) {}
};

} // namespace nqar
