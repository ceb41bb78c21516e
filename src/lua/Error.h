#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

struct lua_State;

namespace nqlua {

class VMLink;

/// The value that a script raised, held in its state's registry for as long as an error refers to it. Any thread may
/// release it.
class RaisedValue {
public:
    RaisedValue(std::shared_ptr<VMLink> link, const void* registry, int reference);
    ~RaisedValue();

    RaisedValue(const RaisedValue&) = delete;
    RaisedValue& operator=(const RaisedValue&) = delete;

    /// Pushes the value where the state is one of those of its own VM, and tells whether it did.
    bool push(lua_State* L) const;

private:
    std::shared_ptr<VMLink> link_;
    const void* registry_; ///< Names the state of the value, which all its coroutines share.
    int reference_;
};

/// A failure on the Lua side: a script's error with its traceback, or a result of the wrong type.
class Error : public std::runtime_error {
public:
    using runtime_error::runtime_error;

    Error(const std::string& message, std::shared_ptr<const RaisedValue> raised)
        : runtime_error(message), raised_(std::move(raised))
    {
    }

    /// What the script raised, as it raised it, which a function of the program that a script called raises again
    /// as it stands: a script catches its own error values across the program. Null for a failure of the program's.
    const std::shared_ptr<const RaisedValue>& raised() const { return raised_; }

    /// Where a script defined the function that the program called and that failed, as "main.lua:12"; empty where
    /// the failure came from no such call, or the function is no script's.
    const std::string& function() const { return function_; }
    void setFunction(std::string place) { function_ = std::move(place); }

private:
    std::string function_;
    std::shared_ptr<const RaisedValue> raised_;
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
