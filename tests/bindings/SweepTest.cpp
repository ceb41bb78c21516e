// Calls every overload of every registered Lua function with good arguments, and then with nil, -1, huge
// numbers and values of the wrong type in each place. Each call may fail with a Lua error; the process must
// survive all of them, which the sanitizer build checks.

#include "bindings/SceneNamespaces.h"
#include "lua/LibraryIndex.h"
#include "lua/Members.h"
#include "lua/Namespace.h"
#include "lua/Overload.h"
#include "lua/StdNamespace.h"
#include "lua/TypeDescriptor.h"
#include "lua/VM.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>

namespace {

using nqlua::Kind;
using nqlua::OverloadSet;
using nqlua::Parameter;
using nqlua::TypeDescriptor;

constexpr double largestUnsigned = 4294967295.0;
constexpr double largestInt = 2147483647.0;
constexpr int deepestInstance = 3;

/// What a parameter receives in place of a good argument.
const std::vector<std::function<void(lua_State*)>> fillers{
    [](lua_State* L) { lua_pushnil(L); },
    [](lua_State* L) { lua_pushnumber(L, -1); },
    [](lua_State* L) { lua_pushnumber(L, largestUnsigned); },
    [](lua_State* L) { lua_pushnumber(L, largestInt); },
    [](lua_State* L) { lua_pushnumber(L, 1e300); },
    [](lua_State* L) { lua_pushstring(L, "wrong"); },
    [](lua_State* L) { lua_newtable(L); },
};

class Sweep {
public:
    Sweep() : vm_(nqlua::makeVM())
    {
        // Windows would open on whatever display the machine has; the graphics contexts have their own test.
        setenv("DISPLAY", ":65535", 1);
        auto index = std::make_shared<nqlua::LibraryIndex>();
        nqlua::registerStdNamespace(*index);
        nqlua::registerSceneNamespaces(*index);
        index_ = index;
        vm_->addLibrary(index);
        L_ = vm_->state();
    }

    const nqlua::LibraryIndex& index() const { return *index_; }

    /// Every way of calling the function; returns how many calls were made.
    int callAll(const OverloadSet& function)
    {
        if (std::getenv("NQ_SWEEP_TRACE"))
            std::cerr << function.luaName << '\n';
        int calls = 0;
        const bool isMethod = function.kind == OverloadSet::Kind::Method;
        for (const nqlua::Overload& overload : function.overloads) {
            const auto& parameters = overload.parameters;
            const auto callWith = [&](std::size_t count, std::optional<std::size_t> filled, std::size_t filler) {
                const int top = lua_gettop(L_);
                nqlua::pushFunction(L_, function);
                if (isMethod)
                    pushInstance(*function.owner, 0);
                for (std::size_t i = 0; i < count; ++i) {
                    if (filled && (*filled == i || *filled == parameters.size()))
                        fillers[filler](L_);
                    else
                        pushGood(i < parameters.size() ? parameters[i] : Parameter{}, 0);
                }
                lua_pcall(L_, lua_gettop(L_) - top - 1, 0, 0);
                lua_settop(L_, top);
                ++calls;
            };
            callWith(parameters.size(), std::nullopt, 0);
            for (std::size_t filled = 0; filled <= parameters.size(); ++filled)
                for (std::size_t filler = 0; filler < fillers.size(); ++filler)
                    callWith(parameters.size(), filled, filler);
            if (!parameters.empty())
                callWith(parameters.size() - 1, std::nullopt, 0);
            callWith(parameters.size() + 1, std::nullopt, 0);
        }
        if (isMethod)
            calls += callWithBadSelf(function);
        return calls;
    }

    /// Collects what the calls left, so that finalisers run inside the sweep too.
    void collect() { lua_gc(L_, LUA_GCCOLLECT, 0); }

private:
    int callWithBadSelf(const OverloadSet& function)
    {
        for (const auto& filler : fillers) {
            const int top = lua_gettop(L_);
            nqlua::pushFunction(L_, function);
            filler(L_);
            lua_pcall(L_, 1, 0, 0);
            lua_settop(L_, top); // A failed call leaves its message.
        }
        return static_cast<int>(fillers.size());
    }

    /// A plain argument that fits, or an instance of the type.
    void pushGood(const Parameter& parameter, int depth)
    {
        const TypeDescriptor* type = parameter.type;
        switch (type ? type->kind : Kind::Undeclared) {
        case Kind::Boolean:
            lua_pushboolean(L_, 1);
            break;
        case Kind::Int:
        case Kind::Unsigned:
        case Kind::Double:
            lua_pushnumber(L_, 1);
            break;
        case Kind::String:
            lua_pushstring(L_, ""); // No file of that name opens.
            break;
        case Kind::Function:
            luaL_loadstring(L_, "return true");
            break;
        case Kind::PlainEnum:
        case Kind::ScopedEnum:
            if (type->members->enumValues.empty())
                lua_pushnumber(L_, 0);
            else
                nqlua::pushEnum(L_, *type, type->members->enumValues.front().number);
            break;
        case Kind::Value:
        case Kind::Object:
            pushInstance(*type, depth + 1);
            break;
        default:
            lua_pushnil(L_);
        }
    }

    /// An instance of the type or of a type derived from it, made once; nil where none can be made.
    void pushInstance(const TypeDescriptor& type, int depth)
    {
        if (const auto made = instances_.find(&type); made != instances_.end()) {
            lua_rawgeti(L_, LUA_REGISTRYINDEX, made->second);
            return;
        }
        if (depth > deepestInstance || !tryToMake(type, depth)) {
            lua_pushnil(L_);
            return;
        }
        lua_pushvalue(L_, -1);
        instances_[&type] = luaL_ref(L_, LUA_REGISTRYINDEX);
    }

    bool tryToMake(const TypeDescriptor& type, int depth)
    {
        if (construct(type, depth))
            return true;
        for (const TypeDescriptor* derived : index_->types()) {
            void* none = nullptr;
            if (derived != &type && derived->members && nqlua::castTo(type, *derived, none) &&
                construct(*derived, depth))
                return true;
        }
        return false;
    }

    bool construct(const TypeDescriptor& type, int depth)
    {
        if (!type.members || !type.members->constructor)
            return false;
        const OverloadSet& constructor = *type.members->constructor;
        for (const nqlua::Overload& overload : constructor.overloads) {
            const int top = lua_gettop(L_);
            nqlua::pushFunction(L_, constructor);
            for (const Parameter& parameter : overload.parameters)
                pushGood(parameter, depth);
            if (lua_pcall(L_, static_cast<int>(overload.parameters.size()), 1, 0) == 0 && !lua_isnil(L_, -1))
                return true;
            lua_settop(L_, top);
        }
        return false;
    }

    std::shared_ptr<nqlua::VM> vm_;
    std::shared_ptr<const nqlua::LibraryIndex> index_;
    lua_State* L_ = nullptr;
    std::map<const TypeDescriptor*, int> instances_;
};

TEST(BindingSweep, EveryOverloadSurvivesBadArguments)
{
    Sweep sweep;
    int calls = 0;
    for (OverloadSet* function : sweep.index().functions())
        calls += sweep.callAll(*function);
    for (const TypeDescriptor* type : sweep.index().types()) {
        if (!type->members)
            continue;
        SCOPED_TRACE(type->luaName);
        if (type->members->constructor)
            calls += sweep.callAll(*type->members->constructor);
        for (const auto& [name, function] : type->members->statics)
            calls += sweep.callAll(function);
        for (const auto& [name, function] : nqlua::allMethods(*type))
            calls += sweep.callAll(*function);
        sweep.collect();
    }
    EXPECT_GT(calls, 0);
}

} // namespace
