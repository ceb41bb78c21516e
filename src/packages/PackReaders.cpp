/*
 * Each reader opens its kind of source as an archive, and the shared read() passes that archive on
 * to the context's content registry.
 */
#include "packages/PackReaders.h"

#include "packages/ContentRegistry.h"
#include "packages/DirArchive.h"
#include "packages/NQAArchive.h"
#include "packages/Resources.h"

namespace nqi {

void ArchivePackReader::read(std::istream& stream, const ContentContext& context)
{
    context.contentRegistry->readContent(open(stream, context.sourceName), context);
}

ArchivePtr NQAReader::open(std::istream& stream, const std::string&) const
{
    return new NQAArchive(stream);
}

ArchivePtr NQIDirReader::open(std::istream&, const std::string& sourceName) const
{
    // "models/robot.:dir:" opens "models/robot".
    return new DirArchive(sourceName.substr(0, sourceName.rfind('.')));
}

ArchivePtr NQIResReader::open(std::istream&, const std::string&) const
{
    return new ResArchive;
}

} // namespace nqi
