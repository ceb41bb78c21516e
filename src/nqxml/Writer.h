#pragma once

#include "nqxml/XmlError.h"

#include <iosfwd>
#include <memory>
#include <string>

struct _xmlTextWriter;

namespace nqxml {

/// Writes an indented UTF-8 document, piece by piece.
///
/// A misplaced call (an attribute after content, an end without an element, any call after done()) is no error.
class Writer {
public:
    /// The stream must last until done().
    explicit Writer(std::ostream& stream);

    /// Keeps the stream alive until done().
    explicit Writer(std::shared_ptr<std::ostream> stream);

    /// Throws XmlError when the file cannot be opened.
    explicit Writer(const std::string& fileName);

    ~Writer();

    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void element(const std::string& name);
    void attr(const std::string& name, const std::string& value);
    void text(const std::string& value);
    void comment(const std::string& text);
    void endElement();
    void textElement(const std::string& name, const std::string& text);

    /// Closes every open element and flushes; only then does the stream hold the whole document.
    void done();

private:
    std::shared_ptr<std::ostream> ownedStream_;
    std::unique_ptr<_xmlTextWriter, void (*)(_xmlTextWriter*)> writer_; ///< Null once done.
};

} // namespace nqxml
