#pragma once

#include <memory>

namespace nqlua {

/// What the userdata of one object share, in whichever VM they are: it keeps the object alive or,
/// where it cannot, knows whether the object still is. It ends with the last of them.
class Hold {
public:
    Hold() = default;
    virtual ~Hold() = default;

    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    /// Once false, a use of the object from Lua is an error.
    virtual bool alive() const { return true; }

    /// Whether the object is there for one call only.
    virtual bool lent() const { return false; }
};

/// The operations of an intrusive reference count, on the address of the counted part of an object.
struct Counter {
    int (*count)(const void* identity);
    void (*ref)(const void* identity);
    void (*unref)(const void* identity);
    void (*unrefNoDelete)(const void* identity);
};

/// The process-wide hold of a counted object, which has one reference however many userdata share it.
std::shared_ptr<Hold> holdCounted(const void* identity, const Counter& counter);

/// Whether the counted object is lent to a running call, so that nothing may keep it.
bool isLent(const void* identity);

std::shared_ptr<Hold> holdShared(std::shared_ptr<const void> owner);

/// A weak hold outlasts its userdata, so that their collection does not release the object.
void markWeak(const std::shared_ptr<Hold>& hold, bool weak);

/// Lends Lua a counted object that has no references, such as one on the C++ stack. The collector never
/// deletes it, and what a script keeps of it is dead once the loan has ended. Any other object needs no loan.
class Loan {
public:
    Loan() = default;
    Loan(const void* identity, const Counter& counter)
    {
        if (identity && counter.count(identity) == 0)
            begin(identity, counter);
    }
    ~Loan()
    {
        if (hold_)
            end();
    }

    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;

private:
    void begin(const void* identity, const Counter& counter);
    void end();

    std::shared_ptr<class CountedHold> hold_;
};

} // namespace nqlua
