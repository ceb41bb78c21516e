#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace nqlua {

/// A failure on the Lua side: a script's error with its traceback, or a result of the wrong type.
class Error : public std::runtime_error {
public:
    using runtime_error::runtime_error;
};

class BadArgument : public std::runtime_error {
public:
    using runtime_error::runtime_error;
};

/// No overload of a bound function takes the arguments. The message lists those that there are.
class BadOverload : public BadArgument {
public:
    using BadArgument::BadArgument;
};

/// The arguments have the right types, but the function cannot be called with them.
/// The message says what went wrong, as a script's author reads it: "precondition failed: unit is 256 or more".
class PreconditionFailed : public std::runtime_error {
public:
    explicit PreconditionFailed(const std::string& failure) : runtime_error("precondition failed: " + failure) {}
};

[[noreturn]] void failPrecondition(const char* failure);

/// Refuses the running call of a bound function unless the condition holds. The text says what is wrong when it
/// does not, in the script's terms: "queue is nil", "the matrix stack is empty".
inline void require(bool holds, const char* failure)
{
    if (!holds)
        failPrecondition(failure);
}

/// What went wrong where an index check of a declaration fails: its condition " i < self->getNumChildren() "
/// with the index and the count that self gave, "i is 3, not below self:getNumChildren(), which is 3".
std::string describeIndexFailure(const char* condition, long long index, std::size_t count);

} // namespace nqlua
