#pragma once

#include "packages/ConfigTree.h"

#include <memory>
#include <string>
#include <tuple>

namespace nqi::LuaInterfaces {

/// One node of a configuration tree as scripts see it, "nqi.Config". An empty one answers 0, empty strings and
/// empty nodes.
class Config {
public:
    Config() = default;
    explicit Config(std::shared_ptr<const ConfigTree> node) : node_(std::move(node)) {}

    bool valid() const { return node_ != nullptr; }
    std::string name() const;
    std::string value() const;
    unsigned countKeys() const;

    /// The name and value of the child at the index, or two empty strings.
    std::tuple<std::string, std::string> getKeyValue(unsigned idx) const;

    Config getSubTreeByIndex(unsigned idx) const;
    Config getSubTreeByKey(const std::string& key) const;
    std::string getValue(const std::string& key) const;

private:
    std::shared_ptr<const ConfigTree> node_;
};

} // namespace nqi::LuaInterfaces
