#pragma once

#include "nqxml/XmlError.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

struct _xmlNode;

namespace nqxml {

struct Element;
template <class Kind>
class NodeIterator;

/// An element, a text or a comment; a cheap handle that is valid as long as its Document.
///
/// A null node tests false, and answers as a node without a name, attributes or children would.
class Node {
public:
    Node() = default;
    explicit Node(const _xmlNode* node) : node_(node) {}

    explicit operator bool() const { return node_ != nullptr; }
    bool isElement() const;

    /// True for CDATA sections too.
    bool isText() const;

    /// The name of an element; "text" for a text and "comment" for a comment.
    std::string getName() const;

    /// Throws XmlError when the node has another name.
    void checkName(const std::string& expected) const;

    /// The characters of a text, or the texts directly inside an element, joined.
    std::string getText() const;

    /// Relative paths in a document resolve against the directory of this name.
    std::string getDocumentName() const;

    std::optional<std::string> findAttribute(const std::string& name) const;

    /// Empty when the attribute is absent.
    std::string getAttributeValue(const std::string& name) const { return findAttribute(name).value_or(""); }

    /// Names and values in document order.
    std::vector<std::pair<std::string, std::string>> getAttributes() const;

    /// These two walk over nodes of every kind; the end is a null node.
    Node firstChild() const;
    Node next() const;

    /// The child elements of that name in document order; all of them for an empty name.
    NodeIterator<Element> childElements(const std::string& name = {}) const;

private:
    const _xmlNode* node_ = nullptr;
};

/// The kinds of node that a NodeIterator can stop at.
struct Element {
    static bool matches(const Node& node) { return node.isElement(); }
};

struct Text {
    static bool matches(const Node& node) { return node.isText(); }
};

/// Walks over the siblings of one kind, and tests false once past the last. It is its own range:
///
///     for (const Node& marker : map.childElements("marker")) ...
///     if (const auto delays = tracker.childElements("delays")) read(*delays);
template <class Kind>
class NodeIterator {
public:
    /// Stands on the first node at or after `start` that has the name; an empty name takes any.
    explicit NodeIterator(Node start, std::string name = {}) : name_(std::move(name)) { seek(start); }

    explicit operator bool() const { return static_cast<bool>(node_); }
    const Node& operator*() const { return node_; }
    const Node* operator->() const { return &node_; }

    NodeIterator& operator++()
    {
        seek(node_.next());
        return *this;
    }

    NodeIterator begin() const { return *this; }
    std::default_sentinel_t end() const { return {}; }
    bool operator==(std::default_sentinel_t) const { return !node_; }

private:
    void seek(Node start)
    {
        node_ = start;
        while (node_ && !(Kind::matches(node_) && (name_.empty() || node_.getName() == name_)))
            node_ = node_.next();
    }

    std::string name_;
    Node node_;
};

/// The first child element of that name; throws XmlError when there is none.
Node requireChild(const Node& element, const std::string& name);

/// The first text inside the element; throws XmlError when there is none.
NodeIterator<Text> requireTextChild(const Node& element);

/// Reads a number by stream extraction, the same in every locale: "1.5m" is 1.5 and "m" is 0. A string is taken whole.
template <class Value>
void parseValue(const std::string& text, Value& value)
{
    if constexpr (std::is_same_v<Value, std::string>) {
        value = text;
    } else {
        std::istringstream stream(text);
        stream.imbue(std::locale::classic());
        stream >> value;
    }
}

/// An optional attribute: false, with the value left alone, when it is absent.
template <class Value>
bool readAttribute(const Node& element, const std::string& name, Value& value)
{
    const auto text = element.findAttribute(name);
    if (text)
        parseValue(*text, value);
    return text.has_value();
}

/// A required attribute: throws XmlError when it is absent.
template <class Value = std::string>
Value getAttribute(const Node& element, const std::string& name)
{
    Value value{};
    if (!readAttribute(element, name, value))
        throw XmlError("`" + element.getName() + "' node should have a `" + name + "' attribute");
    return value;
}

/// The values that a number of a configuration may take: from `low` to `high`, `low` itself only when `withLow`.
struct NumberRange {
    double low = std::numeric_limits<double>::lowest();
    double high = std::numeric_limits<double>::max();
    bool withLow = true;
};

/// Above zero.
inline constexpr NumberRange positive{0, std::numeric_limits<double>::max(), false};
/// Zero or above.
inline constexpr NumberRange nonNegative{0, std::numeric_limits<double>::max(), true};

/// A number of a configuration, read whole and in the range, the same in every locale: "16abc", "0x10", "nan",
/// "inf" and "" are no numbers. Throws XmlError naming `what` (such as "attribute `far' of `markers'"), the element's
/// document and the text as written. A `whole` number is an integer, written without a point or an exponent.
double parseNumber(const Node& element, const std::string& what, const std::string& text, NumberRange range = {},
                   bool whole = false);

/// The same for a whole number, which the range bounds as well as the type.
template <class Integer>
Integer parseInteger(const Node& element, const std::string& what, const std::string& text, NumberRange range = {})
{
    const double lowest = std::numeric_limits<Integer>::lowest(), highest = std::numeric_limits<Integer>::max();
    return static_cast<Integer>(parseNumber(element, what, text,
                                            {std::max(range.low, lowest), std::min(range.high, highest),
                                             range.withLow || range.low < lowest},
                                            true));
}

/// An optional number attribute, checked as parseNumber() does: false, with the value left alone, when it is absent.
bool readNumber(const Node& element, const std::string& name, double& value, NumberRange range = {});
bool readNumber(const Node& element, const std::string& name, float& value, NumberRange range = {});
bool readNumber(const Node& element, const std::string& name, int& value, NumberRange range = {});

/// A required number attribute: throws XmlError when it is absent.
template <class Value = double>
Value getNumber(const Node& element, const std::string& name, NumberRange range = {})
{
    Value value{};
    if (!readNumber(element, name, value, range))
        throw XmlError("`" + element.getName() + "' node should have a `" + name + "' attribute");
    return value;
}

/// The number that the element's first text gives, checked as parseNumber() does.
double getTextNumber(const Node& element, NumberRange range = {});

/// The text that the iterator stands on.
template <class Value = std::string>
Value getText(const NodeIterator<Text>& text)
{
    Value value{};
    parseValue(text->getText(), value);
    return value;
}

} // namespace nqxml
