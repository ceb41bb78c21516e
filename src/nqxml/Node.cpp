#include "nqxml/Node.h"

#include "nqxml/Library.h"

namespace nqxml {
namespace {

using library::fromXml;

/// The texts of a list of siblings, joined, with the document's own entities replaced. libxml2's function for this
/// takes quadratic time.
std::string joinTexts(const xmlNode* first)
{
    std::string text;
    for (const xmlNode* node = first; node; node = node->next) {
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
    return *child;
}

NodeIterator<Text> requireTextChild(const Node& element)
{
    NodeIterator<Text> text(element.firstChild());
    if (!text)
        throw XmlError("The `" + element.getName() + "' node must have inner text");
    return text;
}

} // namespace nqxml
