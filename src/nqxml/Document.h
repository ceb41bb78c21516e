#pragma once

#include "nqxml/Node.h"

#include <iosfwd>
#include <memory>

struct _xmlDoc;

namespace nqxml {

/// A parsed document, which owns its nodes. Its name is "istream.xml".
///
/// White space between elements stays as text nodes. External entities and DTDs are never loaded.
class Document {
public:
    /// Parses the rest of the stream; throws XmlError unless that is one well-formed document.
    explicit Document(std::istream& stream);

    Node getRootNode() const;

private:
    std::unique_ptr<_xmlDoc, void (*)(_xmlDoc*)> document_;
};

} // namespace nqxml
