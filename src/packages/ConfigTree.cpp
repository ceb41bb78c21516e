/*
 * Copies an XML element with all its attributes and descendants into a tree. The constructor sorts
 * the children by name once, and the lookups by index and by name both rely on that order.
 */
#include "packages/ConfigTree.h"

#include "nqxml/Node.h"

#include <algorithm>

namespace nqi {

ConfigTree::ConfigTree(const nqxml::Node& element) : ConfigTree(element.getName(), element.getText())
{
    for (auto& [name, value] : element.getAttributes())
        children_.push_back(std::make_shared<ConfigTree>(std::move(name), std::move(value)));
    for (const nqxml::Node& child : element.childElements())
        children_.push_back(std::make_shared<ConfigTree>(child));
    // The sort must be stable: attributes were added first, so for an attribute and an element
    // both named "id", getSubTreeByKey("id") finds the attribute.
    std::ranges::stable_sort(children_, {}, &ConfigTree::name_);
}

void ConfigTree::getKeyValue(std::size_t index, std::string& name, std::string& value) const
{
    if (const auto child = getSubTreeByIndex(index)) {
        name = child->name_;
        value = child->value_;
    }
}

std::shared_ptr<ConfigTree> ConfigTree::getSubTreeByIndex(std::size_t index) const
{
    return index < children_.size() ? children_[index] : nullptr;
}

std::shared_ptr<ConfigTree> ConfigTree::getSubTreeByKey(const std::string& name) const
{
    // The search stops at the first name that is not smaller: among "a" and "c", looking for "b"
    // lands on "c", hence the comparison below.
    const auto first = std::ranges::lower_bound(children_, name, {}, &ConfigTree::name_);
    return first != children_.end() && (*first)->name_ == name ? *first : nullptr;
}

std::string ConfigTree::getValue(const std::string& name) const
{
    const auto child = getSubTreeByKey(name);
    return child ? child->value_ : "";
}

} // namespace nqi
