/*
 * Streams a document through libxml2's text writer into a std::ostream. The constructors all end
 * in the one that takes a reference, which starts the document; the calls in between pass straight
 * to the library, and done() finishes and releases everything. A null `writer_` marks the finished
 * state and turns later calls into no-ops.
 */
#include "nqxml/Writer.h"

#include "nqxml/Library.h"

#include <libxml/xmlwriter.h>

#include <fstream>

namespace nqxml {
namespace {

using library::toXml;

// Called from C code, which an exception must not cross, so a throwing stream is reported as -1,
// just like one that has gone bad.
int writeToStream(void* context, const char* bytes, int size) noexcept
{
    try {
        return static_cast<std::ostream*>(context)->write(bytes, size).flush() ? size : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

xmlTextWriter* createTextWriter(std::ostream& stream)
{
    library::initialise();
    xmlOutputBuffer* output = xmlOutputBufferCreateIO(writeToStream, nullptr, &stream, nullptr);
    xmlTextWriter* writer = output ? xmlNewTextWriter(output) : nullptr;
    // The text writer takes over the buffer only on success, so a failure has to close it here.
    // Closing null is allowed.
    if (!writer) {
        xmlOutputBufferClose(output);
        throw std::runtime_error("Failed to create XML writer");
    }
    return writer;
}

std::shared_ptr<std::ostream> openFile(const std::string& fileName)
{
    auto file = std::make_shared<std::ofstream>(fileName, std::ios::binary);
    if (!*file)
        throw XmlError("Failed to open '" + fileName + "' for writing");
    return file;
}

} // namespace

Writer::Writer(std::ostream& stream) : writer_(createTextWriter(stream), xmlFreeTextWriter)
{
    xmlTextWriterSetIndent(writer_.get(), 1);
    if (xmlTextWriterStartDocument(writer_.get(), nullptr, "UTF-8", "yes") < 0)
        throw XmlError("Failed to start XML document");
}

Writer::Writer(std::shared_ptr<std::ostream> stream) : Writer(*stream)
{
    // The delegated constructor has already written through the stream, which the parameter kept
    // alive until this member takes over.
    ownedStream_ = std::move(stream);
}

Writer::Writer(const std::string& fileName) : Writer(openFile(fileName)) {}

Writer::~Writer()
{
    done();
}

void Writer::element(const std::string& name)
{
    if (writer_)
        xmlTextWriterStartElement(writer_.get(), toXml(name));
}

void Writer::attr(const std::string& name, const std::string& value)
{
    if (writer_)
        xmlTextWriterWriteAttribute(writer_.get(), toXml(name), toXml(value));
}

void Writer::text(const std::string& value)
{
    if (writer_)
        xmlTextWriterWriteString(writer_.get(), toXml(value));
}

void Writer::comment(const std::string& text)
{
    if (writer_)
        xmlTextWriterWriteComment(writer_.get(), toXml(text));
}

void Writer::endElement()
{
    if (writer_)
        xmlTextWriterEndElement(writer_.get());
}

void Writer::textElement(const std::string& name, const std::string& text)
{
    element(name);
    this->text(text);
    endElement();
}

void Writer::done()
{
    if (writer_)
        xmlTextWriterEndDocument(writer_.get());
    // Freeing the writer can still push buffered bytes into the stream, so the stream must go
    // last. A second call, such as the destructor's after an explicit done(), finds both empty.
    writer_.reset();
    ownedStream_.reset();
}

} // namespace nqxml
