#include "nqxml/Document.h"

#include "foundation/Logger.h"
#include "nqxml/Library.h"

#include <istream>
#include <string_view>

namespace nqxml {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_ar2.nqxml.Document");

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

void logReason(const xmlError* error)
{
    if (!error || !error->message)
        return;
    const std::string_view message = error->message;
    logger.err() << "Line " << error->line << ": " << message.substr(0, message.find('\n'));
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
    if (!parser || !stream)
        return nullptr;

    xmlDoc* document =
        xmlCtxtReadIO(parser.get(), readFromStream, nullptr, &stream, documentName, nullptr, parserOptions);
    if (!document)
        logReason(xmlCtxtGetLastError(parser.get()));
    return document;
}

} // namespace

Document::Document(std::istream& stream) : document_(parse(stream), xmlFreeDoc)
{
    if (!document_)
        throw XmlError("Failed to parse XML");
    int allowance = maxEntityText;
    chargeEntities(document_->children, false, allowance);
}

Node Document::getRootNode() const
{
    return Node(xmlDocGetRootElement(document_.get()));
}

} // namespace nqxml
