/*
 * Maps the extension of a source name to the reader that loads it. A load runs the preprocessor,
 * picks the reader, fills in the default content registry and then passes the stream on.
 */
#include "packages/PackReaderRegistry.h"

#include "foundation/Exception.h"
#include "packages/ContentRegistry.h"
#include "packages/FileNames.h"

namespace nqi {

PackReaderRegistry::PackReaderRegistry()
{
    registerReader("nqa", std::make_shared<NQAReader>());
    registerReader(":dir:", std::make_shared<NQIDirReader>());
    registerReader(":res:", std::make_shared<NQIResReader>());
}

PackReaderRegistry& PackReaderRegistry::instance()
{
    static PackReaderRegistry registry;
    return registry;
}

void PackReaderRegistry::registerReader(const std::string& extension, std::shared_ptr<PackReader> reader)
{
    readers_[extension] = std::move(reader);
}

void PackReaderRegistry::readPackage(std::istream& stream, ContentContext& context) const
{
    // Comes first because it may change the context, including the source name that chooses the
    // reader.
    if (preprocessor_)
        preprocessor_(context);
    PackReader& reader = chooseReader(context.sourceName);
    // A registry that is already set is kept.
    if (!context.contentRegistry)
        context.contentRegistry = &ContentRegistry::instance();
    reader.read(stream, context);
}

PackReader& PackReaderRegistry::chooseReader(const std::string& sourceName) const
{
    const auto dot = sourceName.rfind('.');
    if (dot == std::string::npos)
        throw ContentException("Format of the packet is not recognized");

    // "robot.v2.NQA" gives "nqa". A name that ends in a dot gives an empty extension, which is
    // refused unless a reader was registered for it.
    const std::string extension = toLowerCase(sourceName.substr(dot + 1));
    const auto reader = readers_.find(extension);
    if (reader == readers_.end())
        throw ContentException("Format '" + extension + "' of the packet is not recognized");
    return *reader->second;
}

} // namespace nqi
