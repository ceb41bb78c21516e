#include "lua/Callback.h"

#include "lua/Error.h"
#include "lua/VMLink.h"

namespace nqlua {

std::shared_ptr<Callback> Callback::fromStack(lua_State* L, int position)
{
    auto link = VMLink::of(L);
    lua_pushvalue(L, position);
    return std::shared_ptr<Callback>(new Callback(std::move(link), L));
}

std::shared_ptr<Callback> Callback::fromGlobal(VM& vm, const std::string& name)
{
    // Protected: a script may have given its globals a metatable, which may raise.
    lua_State* L = vm.state();
    vm.reserveStack(LUA_MINSTACK);
    lua_pushcfunction(L, [](lua_State* state) {
        lua_gettable(state, LUA_GLOBALSINDEX);
        return 1;
    });
    toLua(L, name);
    vm.call(1, 1);
    return std::shared_ptr<Callback>(new Callback(vm.link_, L));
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

std::string Callback::definedAt() const
{
    const std::shared_ptr<VM> vm = link_->enter();
    if (!vm)
        return {};
    lua_State* L = vm->state();
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference_);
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

// Calls go to the VM's main state, since the coroutine that made the callback may have ended.
Callback::Frame::Frame(const Callback& callback, int argumentCount) : vm_(callback.link_->enter())
{
    if (!vm_)
        return;
    vm_->reserveStack(argumentCount + LUA_MINSTACK);
    base_ = lua_gettop(vm_->state());
    lua_rawgeti(vm_->state(), LUA_REGISTRYINDEX, callback.reference_);
}

Callback::Frame::~Frame()
{
    if (vm_)
        lua_settop(vm_->state(), base_);
}

Value Callback::Frame::convertedResult(int number, const Parameter& parameter) const
{
    Value value = readValue(vm_->state(), base_ + number);
    if (!convert(value, parameter))
        throw Error("Function returned a value of unexpected type");
    return value;
}

} // namespace nqlua
