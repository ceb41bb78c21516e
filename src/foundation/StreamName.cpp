#include "foundation/StreamName.h"

namespace NQ {
namespace {

/// The slot of the name (a std::string owned by the stream) and of the flag that its callback is registered.
const int nameSlot = std::ios_base::xalloc();
const int registeredSlot = std::ios_base::xalloc();

void manageName(std::ios_base::event event, std::ios_base& stream, int slot)
{
    void*& name = stream.pword(slot);
    if (event == std::ios_base::erase_event)
        delete static_cast<std::string*>(name);
    else if (event == std::ios_base::copyfmt_event && name)
        name = new std::string(*static_cast<std::string*>(name)); // The copied pointer belongs to the source.
}

} // namespace

void setStreamName(std::ios_base& stream, const std::string& name)
{
    void*& slot = stream.pword(nameSlot);
    if (!stream.iword(registeredSlot)) {
        stream.register_callback(manageName, nameSlot);
        stream.iword(registeredSlot) = 1;
    }
    if (slot)
        *static_cast<std::string*>(slot) = name;
    else
        slot = new std::string(name);
}

std::string streamName(std::ios_base& stream)
{
    const void* name = stream.pword(nameSlot);
    return name ? '"' + *static_cast<const std::string*>(name) + '"' : "The stream";
}

} // namespace NQ
