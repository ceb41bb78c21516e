#include "nqxml/Document.h"

#include "nqxml/Library.h"

#include <istream>
#include <string_view>

namespace nqxml {
namespace {

constexpr const char* documentName = "istream.xml";

/// Without XML_PARSE_NOENT and XML_PARSE_DTDLOAD the parser opens nothing that a document names.
constexpr int parserOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

constexpr int maxEntityText = 10'000'000;

int readFromStream(void* context, char* buffer, int size) noexcept
{
    try {
        return static_cast<int>(static_cast<std::istream*>(context)->rdbuf()->sgetn(buffer, size));
    } catch (const std::exception&) {
        return -1;
    }
}

/// "Failed to parse XML: line 5: Double hyphen within comment", so that whoever shows the failure shows where and why.
/// The first error is the one to mend: those after it may follow from it, such as a premature end.
struct FirstError {
    std::string failure = "Failed to parse XML";
    bool found = false;
};

/// The parser's handler of errors; its context is the parser, whose private field holds the first error.
void recordFirst(void* context, xmlError* error) noexcept
{
    auto& first = *static_cast<FirstError*>(static_cast<xmlParserCtxt*>(context)->_private);
    if (first.found || !error || !error->message || error->level < XML_ERR_ERROR)
        return;
    try {
        const std::string_view message = error->message;
        first.failure +=
            ": line " + std::to_string(error->line) + ": " + std::string(message.substr(0, message.find('\n')));
        first.found = true;
    } catch (const std::exception&) {
        // The failure keeps its plain text.
    }
}

/// Takes from the allowance what the entity references in and below the siblings stand for. The parser lets a short
/// document refer to a long entity any number of times, which would exhaust the memory of whoever reads its texts.
void chargeEntities(const xmlNode* first, bool insideEntity, int& allowance)
{
    for (const xmlNode* node = first; node; node = node->next) {
        if (insideEntity)
            allowance -= 1 + (Node(node).isText() ? xmlStrlen(node->content) : 0);
        if (allowance < 0)
            throw XmlError("Failed to parse XML: its entities expand to too much text");

        if (node->type == XML_ENTITY_REF_NODE) {
            chargeEntities(library::replacementOf(*node), true, allowance);
        } else if (node->type == XML_ELEMENT_NODE) {
            for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next)
                chargeEntities(attribute->children, insideEntity, allowance);
            chargeEntities(node->children, insideEntity, allowance);
        }
    }
}

xmlDoc* parse(std::istream& stream)
{
    library::initialise();
    const std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> parser(xmlNewParserCtxt(), xmlFreeParserCtxt);
    FirstError first;
    if (!parser || !stream)
        throw XmlError(first.failure);

    parser->_private = &first;
    parser->sax->serror = &recordFirst;
    xmlDoc* document =
        xmlCtxtReadIO(parser.get(), readFromStream, nullptr, &stream, documentName, nullptr, parserOptions);
    if (!document)
        throw XmlError(first.failure);
    return document;
}

} // namespace

Document::Document(std::istream& stream) : document_(parse(stream), xmlFreeDoc)
{
    int allowance = maxEntityText;
    chargeEntities(document_->children, false, allowance);
}

Node Document::getRootNode() const
{
    return Node(xmlDocGetRootElement(document_.get()));
}

} // namespace nqxml
