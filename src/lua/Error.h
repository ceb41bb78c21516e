#pragma once

#include <stdexcept>
#include <string>

namespace nqlua {

/// A failure on the Lua side: a script's error with its traceback, or a result of the wrong type.
class Error : public std::runtime_error {
public:
    using runtime_error::runtime_error;

    /// Where a script defined the function that the program called and that failed, as "main.lua:12"; empty where
    /// the failure came from no such call, or the function is no script's.
    const std::string& function() const { return function_; }
    void setFunction(std::string place) { function_ = std::move(place); }

private:
    std::string function_;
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
class PreconditionFailed : public std::runtime_error {
public:
    explicit PreconditionFailed(const std::string& condition) : runtime_error("precondition failed: " + condition) {}
};

[[noreturn]] void failPrecondition(const char* condition);

/// Refuses the running call of a bound function unless the condition holds.
/// The text is the condition as scripts read it, with a blank at each end: " unit < 256 ".
inline void require(bool holds, const char* condition)
{
    if (!holds)
        failPrecondition(condition);
}

} // namespace nqlua
