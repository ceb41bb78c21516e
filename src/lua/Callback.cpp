#include "lua/Callback.h"

#include "lua/Error.h"
#include "lua/VMLink.h"

#include <string>

namespace nqlua {

std::shared_ptr<Callback> Callback::fromStack(lua_State* L, int position)
{
    auto link = VMLink::of(L);
    lua_pushvalue(L, position);
    // The reference may take a bigger registry. Whatever it raises leaves the value in its place, for the caller's
    // stack to drop.
    return std::shared_ptr<Callback>(new Callback(std::move(link), L));
}

std::shared_ptr<Callback> Callback::fromGlobal(VM& vm, const std::string& name)
{
    // Protected: a script may have given its globals a metatable, which may raise.
    lua_State* L = vm.state();
    vm.call(
        [&name](lua_State* state) {
            lua_pushcfunction(state, [](lua_State* inside) {
                lua_gettable(inside, LUA_GLOBALSINDEX);
                return 1;
            });
            toLua(state, name);
        },
        1);
    const MemoryBudget::ProgramUse program;
    return catchLuaErrors(L, [&] { return std::shared_ptr<Callback>(new Callback(vm.link_, L)); });
}

Callback::Callback(std::shared_ptr<VMLink> link, lua_State* L)
    : link_(std::move(link)), reference_(luaL_ref(L, LUA_REGISTRYINDEX))
{
}

Callback::~Callback()
{
    link_->release(reference_);
}

bool Callback::isValid() const
{
    return link_->isLive();
}

std::string Callback::typeName() const
{
    const std::shared_ptr<VM> vm = link_->enter();
    if (!vm)
        return {};
    lua_State* L = vm->state();
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference_);
    std::string name = luaL_typename(L, -1);
    lua_pop(L, 1);
    return name;
}

namespace {

/// Where the script defined the function of the reference, as "main.lua:12"; empty for anything else.
std::string definedAt(lua_State* L, int reference)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return {};
    }
    lua_Debug info;
    lua_getinfo(L, ">S", &info); // Pops the function.
    if (info.linedefined <= 0)
        return {};
    return std::string(info.short_src) + ":" + std::to_string(info.linedefined);
}

} // namespace

std::string Callback::definedAt() const
{
    const std::shared_ptr<VM> vm = link_->enter();
    if (!vm)
        return {};
    return nqlua::definedAt(vm->state(), reference_);
}

void Callback::Frame::nameFunction(Error& error) const
{
    if (!error.function().empty())
        return;
    const int top = lua_gettop(vm_->state());
    if (lua_checkstack(vm_->state(), 2))
        error.setFunction(nqlua::definedAt(vm_->state(), reference_));
    lua_settop(vm_->state(), top);
}

// Calls go to the VM's main state, since the coroutine that made the callback may have ended.
Callback::Frame::Frame(const Callback& callback, int)
    : vm_(callback.link_->enterUnpinned()), reference_(callback.reference_)
{
    // Scripts stopped for their memory are no longer called, and need no record of each call.
    if (vm_ && vm_->budget() && vm_->budget()->scriptsStopped())
        vm_ = nullptr;
    if (!vm_)
        return;
    vm_->holdForFrame();
    base_ = lua_gettop(vm_->state());
}

void Callback::Frame::pushFunction(lua_State* L) const
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference_);
}

Callback::Frame::~Frame()
{
    if (!vm_)
        return;
    if (!settled_)
        lua_settop(vm_->state(), base_);
    VM::endFrame(vm_);
}

Value Callback::Frame::convertedResult(int number, const Parameter& parameter) const
{
    Value value = readValue(vm_->state(), base_ + number);
    if (!convert(value, parameter))
        throw Error(std::string("Function returned a value of unexpected type: its result ") + std::to_string(number) +
                    " is " + luaL_typename(vm_->state(), base_ + number) + ", not " +
                    (parameter.type ? parameter.type->luaName : "what the program takes"));
    return value;
}

} // namespace nqlua
