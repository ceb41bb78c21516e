/*
 * Passes each query on to the wrapped tree node and answers with an empty value where there is
 * none, so a script can chain lookups through an empty Config without testing each step.
 */
#include "runtime/Config.h"

namespace nqi::LuaInterfaces {

std::string Config::name() const
{
    return node_ ? node_->name() : std::string();
}

std::string Config::value() const
{
    return node_ ? node_->value() : std::string();
}

unsigned Config::countKeys() const
{
    return node_ ? static_cast<unsigned>(node_->countKeys()) : 0;
}

std::tuple<std::string, std::string> Config::getKeyValue(unsigned idx) const
{
    // Both stay empty without a node, so the script gets two strings in either case.
    std::string key;
    std::string value;
    if (node_)
        node_->getKeyValue(idx, key, value);
    return {key, value};
}

Config Config::getSubTreeByIndex(unsigned idx) const
{
    return Config(node_ ? node_->getSubTreeByIndex(idx) : nullptr);
}

Config Config::getSubTreeByKey(const std::string& key) const
{
    return Config(node_ ? node_->getSubTreeByKey(key) : nullptr);
}

std::string Config::getValue(const std::string& key) const
{
    return node_ ? node_->getValue(key) : std::string();
}

} // namespace nqi::LuaInterfaces
