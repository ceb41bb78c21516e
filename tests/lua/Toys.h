#pragma once

// A small library "toy" with the shapes that real ones have: a virtual base, a value class as a second base,
// two Lua types over one class, counted, shared and unowned objects.

#include "lua/Declare.h"

#include <gmock/gmock.h>

#include <atomic>

namespace toy {

struct Root {
    static inline std::atomic<int> living = 0;

    Root() { ++living; }
    virtual ~Root() { --living; }

    mutable std::atomic<int> references = 0;
    std::string name;
};

struct Settings {
    virtual ~Settings() = default;
    std::string mask;
};

struct Node : virtual Root {
    std::vector<int> children{10, 20};
};

struct Camera : Node, Settings {};

struct Point {
    double x = 0;
};

/// A value that stands for a place, so that two of them are equal when they name the same one.
struct Slot {
    int index = 0;
};

struct Platform {};

enum Mode : int { SLOW = 1, FAST = 4 };
enum class Turn { LEFT, RIGHT };
enum Size : int { SMALL = 1, LARGE = 2 };

extern const nqlua::Counter rootCounter;

} // namespace toy

template <std::derived_from<toy::Root> T>
struct nqlua::Storage<T> : Counted<toy::Root, toy::rootCounter> {
};

template <>
struct nqlua::Storage<toy::Platform> : Unowned {
};

namespace toy {

/// The function that a script last gave to toy.keep, which toy.fire calls.
inline std::shared_ptr<nqlua::Callback> kept;

/// A VM with the namespaces "toy" and "std".
class Test : public testing::Test {
protected:
    Test();
    ~Test() override;

    void run(const std::string& source);

    /// The values of the expressions, each through tostring, with commas between them.
    std::string evaluate(const std::string& expressions);

    /// The message that the statements raise, without the position in front of it.
    std::string errorOf(const std::string& statements);

    std::shared_ptr<nqlua::VM> vm = nqlua::makeVM();
};

} // namespace toy
