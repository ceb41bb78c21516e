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
}

Node Document::getRootNode() const
{
    return Node(xmlDocGetRootElement(document_.get()));
}

} // namespace nqxml
