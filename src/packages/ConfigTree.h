#pragma once

#include <memory>
#include <string>
#include <vector>

namespace nqxml {
class Node;
}

namespace nqi {

/// A tree of named values copied from an XML element; it never changes, and outlives the document.
///
/// Indexes count the children from 0 in the order of their names. Under one name, an attribute comes before the
/// elements, and those keep their order.
class ConfigTree {
public:
    explicit ConfigTree(const nqxml::Node& element);

    /// A leaf.
    ConfigTree(std::string name, std::string value) : name_(std::move(name)), value_(std::move(value)) {}

    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    std::size_t countKeys() const { return children_.size(); }

    /// An index out of range leaves the name and the value alone.
    void getKeyValue(std::size_t index, std::string& name, std::string& value) const;

    /// Null when the index is out of range.
    std::shared_ptr<ConfigTree> getSubTreeByIndex(std::size_t index) const;

    /// The first child of that name, or null.
    std::shared_ptr<ConfigTree> getSubTreeByKey(const std::string& name) const;

    /// The value of the first child of that name, or the empty string.
    std::string getValue(const std::string& name) const;

private:
    std::string name_;
    std::string value_;
    std::vector<std::shared_ptr<ConfigTree>> children_; ///< In the order of the indexes.
};

} // namespace nqi
