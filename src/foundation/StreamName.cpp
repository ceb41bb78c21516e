/*
 * Keeps a heap-allocated string in a pword() slot whose index all streams share. Setting the first
 * label also registers the callback that frees or duplicates the string as the stream's life
 * requires.
 */
#include "foundation/StreamName.h"

namespace NQ {
namespace {

int slot()
{
    static const int index = std::ios_base::xalloc();
    return index;
}

/// The label is a string of the stream's own, which goes with the stream and is duplicated by copyfmt().
void keepLabel(std::ios_base::event event, std::ios_base& stream, int index)
{
    void*& label = stream.pword(index);
    if (!label)
        return;
    if (event == std::ios_base::erase_event) {
        delete static_cast<std::string*>(label);
        label = nullptr;
    } else if (event == std::ios_base::copyfmt_event) {
        // copyfmt() has copied only the pointer; without a string of its own, this stream would
        // delete the other's.
        label = new std::string(*static_cast<std::string*>(label));
    }
}

} // namespace

void setStreamName(std::ios_base& stream, const std::string& name)
{
    void*& label = stream.pword(slot());
    if (label) {
        *static_cast<std::string*>(label) = name;
        return;
    }
    label = new std::string(name);
    // Registered with a new label only: a second registration would duplicate the string twice in
    // copyfmt() and leak one.
    stream.register_callback(keepLabel, slot());
}

std::string streamName(std::ios_base& stream)
{
    const void* label = stream.pword(slot());
    return label ? *static_cast<const std::string*>(label) : std::string();
}

std::string describeStream(std::ios_base& stream)
{
    const std::string name = streamName(stream);
    return name.empty() ? "The stream" : '"' + name + '"';
}

} // namespace NQ
