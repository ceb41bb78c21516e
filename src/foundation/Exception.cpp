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
