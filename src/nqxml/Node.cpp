/*
 * Wraps libxml2 nodes in handles that tolerate null, and turns their text into checked numbers.
 * Lookups start at an element and go through firstChild(), childElements() or findAttribute();
 * attribute values and element texts are put together by joinTexts(). The readNumber() overloads
 * and getTextNumber() fetch one text and pass it to parseNumber(), which returns a finite value in
 * the range or throws XmlError. The handles own nothing, so the tree has to outlive them.
 */
#include "nqxml/Node.h"

#include "nqxml/Library.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace nqxml {
namespace {

using library::fromXml;

/// The texts of a list of siblings, joined, with the document's own entities replaced. libxml2's function for this
/// takes quadratic time.
std::string joinTexts(const xmlNode* first)
{
    std::string text;
    for (const xmlNode* node = first; node; node = node->next) {
        // Child elements and comments add nothing: `x<b>y</b>z` gives "xz". An entity reference
        // adds the joined texts of its replacement, which may hold references of its own, hence
        // the recursion.
        if (Node(node).isText())
            text += fromXml(node->content);
        else if (node->type == XML_ENTITY_REF_NODE)
            text += joinTexts(library::replacementOf(*node));
    }
    return text;
}

} // namespace

bool Node::isElement() const
{
    return node_ && node_->type == XML_ELEMENT_NODE;
}

bool Node::isText() const
{
    return node_ && (node_->type == XML_TEXT_NODE || node_->type == XML_CDATA_SECTION_NODE);
}

std::string Node::getName() const
{
    // CDATA sections answer "text" as well, so a name check does not depend on how the document
    // quoted its characters.
    if (isText())
        return "text";
    return node_ ? fromXml(node_->name) : "";
}

void Node::checkName(const std::string& expected) const
{
    if (getName() != expected)
        throw XmlError("Expected node `" + expected + "', got `" + getName() + "'");
}

std::string Node::getText() const
{
    if (isText())
        return fromXml(node_->content);
    return isElement() ? joinTexts(node_->children) : "";
}

std::string Node::getDocumentName() const
{
    return node_ ? fromXml(node_->doc->URL) : "";
}

std::optional<std::string> Node::findAttribute(const std::string& name) const
{
    // Null and nodes of other kinds start with a null attribute and fall through to nullopt. A
    // present but empty attribute gives an empty string instead, which is how callers tell the two
    // apart.
    for (const xmlAttr* attribute = isElement() ? node_->properties : nullptr; attribute; attribute = attribute->next)
        if (fromXml(attribute->name) == name)
            return joinTexts(attribute->children);
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> Node::getAttributes() const
{
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const xmlAttr* attribute = isElement() ? node_->properties : nullptr; attribute; attribute = attribute->next)
        attributes.emplace_back(fromXml(attribute->name), joinTexts(attribute->children));
    return attributes;
}

Node Node::firstChild() const
{
    // The "children" of an entity reference lead into the DTD.
    return Node(isElement() ? node_->children : nullptr);
}

Node Node::next() const
{
    // The step from a null node is null again, so walking past the end is harmless.
    return Node(node_ ? node_->next : nullptr);
}

NodeIterator<Element> Node::childElements(const std::string& name) const
{
    return NodeIterator<Element>(firstChild(), name);
}

Node requireChild(const Node& element, const std::string& name)
{
    const auto child = element.childElements(name);
    if (!child)
        throw XmlError("The `" + element.getName() + "' node must have a `" + name + "' child");
    // Returned by value, because the reference from the iterator points into the local `child`.
    return *child;
}

NodeIterator<Text> requireTextChild(const Node& element)
{
    NodeIterator<Text> text(element.firstChild());
    if (!text)
        throw XmlError("The `" + element.getName() + "' node must have inner text");
    return text;
}

namespace {

std::string describe(const NumberRange& range, bool whole)
{
    const auto bound = [](double value) {
        std::ostringstream text;
        text.imbue(std::locale::classic());
        // Seventeen digits tell any two doubles apart, at the price of 0.1 showing as
        // 0.10000000000000001.
        text.precision(17);
        text << value;
        return text.str();
    };
    // A bound at the limit of double counts as no bound and stays out of the message. The narrower
    // limits of int do appear: a positive int is "a whole number from 0 (not included) to
    // 2147483647".
    const bool low = range.low > std::numeric_limits<double>::lowest();
    const bool high = range.high < std::numeric_limits<double>::max();
    std::string kind = whole ? "a whole number" : "a finite number";
    if (low && high)
        return kind + " from " + bound(range.low) + (range.withLow ? "" : " (not included)") + " to " +
               bound(range.high);
    if (low)
        return kind + (range.withLow ? " of at least " : " above ") + bound(range.low);
    if (high)
        return kind + " of at most " + bound(range.high);
    return kind;
}

} // namespace

double parseNumber(const Node& element, const std::string& what, const std::string& text, NumberRange range,
                   bool whole)
{
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    const std::size_t end = text.find_last_not_of(" \t\r\n") + 1;
    // For " 16 " begin is 1 and end is 3, which leaves "16". For a blank text both searches give
    // npos and end wraps to 0, so begin has to be tested before the subtraction.
    std::string_view digits =
        begin == std::string::npos ? std::string_view() : std::string_view(text).substr(begin, end - begin);
    // std::from_chars takes a leading minus but no plus.
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    double value = 0;
    // Starts as a failure, so that the branch below which reads nothing is rejected like any
    // unreadable text.
    std::from_chars_result parsed{digits.data(), std::errc::invalid_argument};
    if (whole) {
        long long integer = 0;
        parsed = std::from_chars(digits.data(), digits.data() + digits.size(), integer);
        value = static_cast<double>(integer);
    } else if (!digits.empty() && digits.front() != '-' && !std::isdigit(static_cast<unsigned char>(digits.front())) &&
               digits.front() != '.') {
        // No "inf" or "nan", which the reader would take.
    } else {
        parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    }
    // The pointer test rejects leftovers: "16abc" stops after "16", and a whole "1.5" stops at the
    // point. The finite test is still needed for "-inf", whose minus gets it past the check of the
    // first character.
    const bool number = !digits.empty() && parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size() &&
                        std::isfinite(value);
    const std::string document = element.getDocumentName();
    const bool inRange = value <= range.high && (range.withLow ? value >= range.low : value > range.low);
    if (!number || !inRange)
        throw XmlError((document.empty() ? "The configuration" : document) + ": the " + what + " is \"" + text + "\", and must be " +
                       describe(range, whole));
    return value;
}

bool readNumber(const Node& element, const std::string& name, double& value, NumberRange range)
{
    const auto text = element.findAttribute(name);
    // An attribute that is present but empty or malformed throws, and `value` then keeps what it
    // had, since the assignment comes after the parse.
    if (text)
        value = parseNumber(element, "attribute `" + name + "' of `" + element.getName() + "'", *text, range);
    return text.has_value();
}

bool readNumber(const Node& element, const std::string& name, float& value, NumberRange range)
{
    double number = value;
    // Narrows the range to that of float, so that 1e39 is reported as out of range instead of
    // overflowing in the cast below.
    range.low = std::max(range.low, double(std::numeric_limits<float>::lowest()));
    range.high = std::min(range.high, double(std::numeric_limits<float>::max()));
    const bool present = readNumber(element, name, number, range);
    // When the attribute is absent, this writes back the caller's own value, which the trip
    // through double does not change.
    value = static_cast<float>(number);
    return present;
}

bool readNumber(const Node& element, const std::string& name, int& value, NumberRange range)
{
    const auto text = element.findAttribute(name);
    if (text)
        value = parseInteger<int>(element, "attribute `" + name + "' of `" + element.getName() + "'", *text, range);
    return text.has_value();
}

double getTextNumber(const Node& element, NumberRange range)
{
    // Reads the first text node only: `1<!-- -->2` gives 1 here, while getText() on the element
    // would give "12".
    return parseNumber(element, "element `" + element.getName() + "'", requireTextChild(element)->getText(), range);
}

} // namespace nqxml
