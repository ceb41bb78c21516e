#include "foundation/Exception.h"

#include "foundation/Logger.h"

namespace NQ {
namespace {

constexpr std::size_t maxMessageLength = 1023;

} // namespace

Exception::Exception(const std::string& message, int code)
    : runtime_error(message.substr(0, maxMessageLength)), code_(code)
{
    // Not a static of this unit: the static initialiser of another one may throw first.
    Logger::Registry::category("nq_core.Common.Exception").err() << "Thrown: " << what() << " (code " << code << ")";
}

} // namespace NQ

namespace NQ {

std::exception_ptr currentFailure()
{
    if (std::exception_ptr failure = std::current_exception())
        return failure;
    return std::make_exception_ptr(
        std::runtime_error("An error that is no C++ exception, such as one of a script's engine, reached the program"));
}

} // namespace NQ
