/*
 * Describes the XML writer to Lua as a hidden type confined to its thread. No constructor is
 * declared, so a script can only use a writer that some other function hands to it.
 */
#include "bindings/nqxml/WriterBinding.h"

#include "lua/Declare.h"
#include "nqxml/Writer.h"

namespace nqlua {

void declareXmlWriter(LibraryIndex& index)
{
    using nqxml::Writer;

    // clang-format off
    Class<Writer>(index, "nqxml.Writer", Visibility::Hidden)
        .confinedToThread()
        .method("attr", &Writer::attr, "name", "v")
        .method("comment", &Writer::comment, "text")
        .method("done", &Writer::done)
        .method("element", &Writer::element, "name")
        .method("endElement", &Writer::endElement)
        .method("text", &Writer::text, "v")
        .method("textElement", &Writer::textElement, "name", "text");
    // clang-format on
}

} // namespace nqlua
