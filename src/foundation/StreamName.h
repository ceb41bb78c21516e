#pragma once

#include <ios>
#include <string>

namespace NQ {

/// The name of the file whose bytes a stream holds, which the readers of the stream give in their messages. Whoever
/// fills a stream with a file names it; a copy of the stream's format (copyfmt) takes the name along.
void setStreamName(std::ios_base& stream, const std::string& name);

/// For a message: the name that setStreamName() gave, in double quotes, or "The stream" when none was given.
std::string streamName(std::ios_base& stream);

} // namespace NQ
