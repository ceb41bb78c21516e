#pragma once

#include "lua/Convert.h"
#include "lua/Error.h"
#include "lua/VM.h"

#include <utility>

namespace nqlua {

/// A Lua function that the program keeps and calls. It may be held and released on any thread, and
/// may be released while it runs. A call does nothing once the VM is gone, or on another thread than the VM's.
class Callback {
public:
    static std::shared_ptr<Callback> fromStack(lua_State* L, int position);

    /// Holds whatever the global is now, as a script reads it (through a metatable of the globals); calling what is
    /// no function is a Lua error. An error of that metatable is thrown as nqlua::Error.
    static std::shared_ptr<Callback> fromGlobal(VM& vm, const std::string& name);

    ~Callback();

    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;

    /// Whether the VM still exists.
    bool isValid() const;

    /// The Lua type of what it holds ("function", "nil", ...); empty once the VM is gone.
    std::string typeName() const;

    /// Where a script defined the function, as "main.lua:12"; empty for anything else, or once the VM is gone.
    std::string definedAt() const;

    /// Calls the function and drops its results; false where no call was made. The arguments are converted
    /// like the results of a bound function, and counted objects without references are lent for the call.
    /// An error of the script is thrown as nqlua::Error.
    template <class... A>
    bool call(const A&... arguments) const
    {
        const Frame frame(*this, sizeof...(A));
        if (frame)
            frame.run(0, arguments...);
        return static_cast<bool>(frame);
    }

    /// As call(), for one result or a tuple of several, each converted like the argument of a bound function.
    /// Empty where no call was made.
    template <class R, class... A>
    std::optional<R> callFor(const A&... arguments) const
    {
        const Frame frame(*this, sizeof...(A));
        if (!frame)
            return std::nullopt;
        return frame.runFor(std::type_identity<R>(), arguments...);
    }

private:
    /// One call: keeps the VM alive (see VM::holdForFrame()), pushes the function, and restores the stack however the
    /// call ends.
    class Frame {
    public:
        Frame(const Callback& callback, int argumentCount);
        ~Frame();

        Frame(const Frame&) = delete;
        Frame& operator=(const Frame&) = delete;

        explicit operator bool() const { return vm_ != nullptr; }

        template <class... A>
        void run(int resultCount, const A&... arguments) const
        {
            [[maybe_unused]] const Loan loans[] = {Loan(), lend(arguments)...};
            try {
                vm_->call(
                    [&](lua_State* L) {
                        pushFunction(L);
                        (toLua(L, arguments), ...);
                    },
                    resultCount);
                // The call leaves its results where the stack ended before.
                settled_ = resultCount == 0;
            } catch (Error& error) {
                nameFunction(error);
                throw;
            }
        }

        template <class R, class... A>
        R runFor(std::type_identity<R>, const A&... arguments) const
        {
            run(1, arguments...);
            return result<R>(1);
        }

        template <class... R, class... A>
        std::tuple<R...> runFor(std::type_identity<std::tuple<R...>>, const A&... arguments) const
        {
            run(sizeof...(R), arguments...);
            return [&]<int... i>(std::integer_sequence<int, i...>)
            {
                return std::tuple<R...>(result<R>(i + 1)...);
            }
            (std::make_integer_sequence<int, sizeof...(R)>());
        }

    private:
        template <class A>
        static Loan lend([[maybe_unused]] const A& argument)
        {
            using Class = std::remove_cv_t<std::remove_pointer_t<A>>;
            if constexpr (!requires { &Storage<Class>::lend; })
                return {};
            else if constexpr (std::is_pointer_v<A>)
                return Storage<Class>::lend(argument);
            else
                return Storage<Class>::lend(&argument);
        }

        /// A result may be held as a callback, which allocates: the reserve serves, and an error is thrown.
        template <class R>
        R result(int number) const
        {
            const MemoryBudget::ProgramUse program;
            return catchLuaErrors(vm_->state(), [&] {
                return Convert<R>::fromLua(vm_->state(), convertedResult(number, parameterFor<R>));
            });
        }

        Value convertedResult(int number, const Parameter& parameter) const;
        void pushFunction(lua_State* L) const;
        /// Names the function where the error names none yet: the innermost call that the program made.
        void nameFunction(Error& error) const;

        VM* vm_;
        int base_ = 0;
        int reference_ = LUA_NOREF;
        mutable bool settled_ = false; ///< The stack is as it was before the call.
    };

    /// Takes the value on top of the stack.
    Callback(std::shared_ptr<VMLink> link, lua_State* L);

    std::shared_ptr<VMLink> link_;
    int reference_;
};

template <>
struct Convert<std::shared_ptr<Callback>> : ListedAs<&pseudo::function> {
    static std::shared_ptr<Callback> fromLua(lua_State* L, const Value& value)
    {
        return Callback::fromStack(L, value.position);
    }
};

} // namespace nqlua
