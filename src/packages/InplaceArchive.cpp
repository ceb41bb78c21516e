/*
 * Stores each entry as a function that writes its bytes into a given stream. loadFile() only finds
 * and runs that function, so disk files, texts and streams are all loaded alike.
 */
#include "packages/InplaceArchive.h"

#include "foundation/Exception.h"

#include <sstream>

namespace nqi {

void InplaceArchive::addExistingFile(const std::string& path, const std::string& name)
{
    // Nothing is opened yet, so a path that cannot be read fails only when the entry is loaded.
    entries_.try_emplace(name, [path](std::ostream& target) { copyDiskFile(path, target); });
}

void InplaceArchive::addNewFile(std::string data, const std::string& name)
{
    entries_.try_emplace(
        name, [data = std::move(data)](std::ostream& target) { target.write(data.data(), std::ssize(data)); });
}

void InplaceArchive::addNewFile(std::shared_ptr<std::istream> stream, const std::string& name)
{
    if (!stream || !stream->rdbuf())
        throw ArchiveException("No stream for the file '" + name + "'");

    // Taken before the stream is moved into the entry. Working on the buffer avoids the stream's
    // own end and error flags.
    const std::streampos start = stream->rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
    entries_.try_emplace(name, [stream = std::move(stream), start](std::ostream& target) {
        // Going back makes loads repeatable: a stream holding "headbody" that was added at
        // position 4 gives "body" each time.
        stream->rdbuf()->pubseekpos(start, std::ios::in);
        // The target may be the entry's own stream, which a direct copy would chase for ever.
        std::ostringstream bytes;
        copyRest(*stream->rdbuf(), bytes);
        target.write(bytes.view().data(), std::ssize(bytes.view()));
    });
}

void InplaceArchive::loadFile(const std::string& name, std::ostream& stream) const
{
    const auto entry = entries_.find(name);
    if (entry == entries_.end())
        throw ArchiveException("The archive has no file '" + name + "'");
    entry->second(stream);
}

} // namespace nqi
