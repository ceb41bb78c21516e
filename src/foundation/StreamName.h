#pragma once

#include <ios>
#include <string>

namespace NQ {

/// Labels a stream with the name of the file it holds, so that what reads it can say which file it could not use.
/// The label lives and dies with the stream, and copyfmt() copies it. For the thread that uses the stream.
void setStreamName(std::ios_base& stream, const std::string& name);

/// The stream's label; empty when it has none.
std::string streamName(std::ios_base& stream);

/// For a message: the label in double quotes, or "The stream" where it has none.
std::string describeStream(std::ios_base& stream);

} // namespace NQ
