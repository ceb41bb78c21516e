#pragma once

#include "nqar2/base/Referenced.h"

#include <map>
#include <string>
#include <vector>

namespace nqxml {
class Node;
}

namespace nqar {

/// One appearance of a marker, from found to lost. Called on the thread that updates the marker system.
class InstanceHandler : public Referenced {
public:
    /// The pose: position in the length unit of the detector's object points, rotation as a Rodrigues vector in
    /// radians, both in the camera's coordinates.
    virtual void update(const double position[3], const double rotation[3]) = 0;

    /// Ends the appearance.
    virtual void lost() = 0;
};

/// What a marker id does when it appears.
class MarkerHandler : public Referenced {
public:
    /// The handler of one appearance, or null to ignore it.
    virtual ref_ptr<InstanceHandler> createInstance(int markerId) = 0;
};

/// Makes the marker handlers of some "handler" types; owned by the caller of the marker system.
class HandlerConstructor {
public:
    virtual ~HandlerConstructor() = default;

    /// A new handler for the "handler" element, which the caller takes over; null for none.
    virtual MarkerHandler* create(const nqxml::Node& handler) = 0;

    /// The handler types served.
    virtual std::vector<std::string> getTypes() const = 0;
};

using HandlerConstructors = std::map<std::string, HandlerConstructor*>;

/// Enters the constructor under each of its types; a later one replaces an earlier one under the same name.
void addHandlerConstructor(HandlerConstructors& constructors, HandlerConstructor* constructor);

} // namespace nqar
