#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace NQ {

/// For a handler of any exception (catch (...)): the exception being handled, as one that can be kept and rethrown.
/// One that is no C++ exception (an error of the Lua engine, raised by unwinding through the program) cannot be kept,
/// and is given as a std::runtime_error that says what is known of it. Never null.
std::exception_ptr currentFailure();

/// The common exception. Creating one writes a record to the channel "nq_core.Common.Exception".
class Exception : public std::runtime_error {
public:
    /// Keeps at most 1023 characters of the message.
    Exception(const std::string& message, int code);

    int code() const { return code_; }

private:
    int code_;
};

} // namespace NQ

namespace nqi {

/// The message-only exception of the viewer core.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : runtime_error(message) {}
    Exception(const std::string& context, const std::string& detail) : runtime_error(context + ": " + detail) {}
};

/// An archive cannot be opened, or lacks a file.
class ArchiveException : public Exception {
public:
    using Exception::Exception;
};

/// A package does not hold what a package must.
class ContentException : public Exception {
public:
    using Exception::Exception;
};

/// A key, a cipher text or a certificate cannot be read.
class CryptException : public Exception {
public:
    using Exception::Exception;
};

/// A package did not pass verification.
class VerifyException : public Exception {
public:
    using Exception::Exception;
};

} // namespace nqi
