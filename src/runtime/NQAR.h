#pragma once

#include "runtime/AREngine.h"

#include <list>
#include <map>
#include <memory>

namespace nqlua {
class Callback;
}

namespace osg {
class Group;
}

namespace nqi::LuaInterfaces {

/// The AR engine as the scripts of one handler group see it, "nqi.nqar": the roots for their models, the visible
/// markers, and the Lua functions of the engine's events. Its copies share one events handler, which the engine
/// calls while any copy exists. For the render thread.
class NQAR {
public:
    /// Registers the events handler of this object and its copies with the engine.
    explicit NQAR(std::weak_ptr<AREngine> engine);

    /// The function runs for each event of that number, after those registered before it, until one returns true.
    void handleEvents(AREngine::EventType eventType, std::shared_ptr<nqlua::Callback> function);

    /// The engine's accessors throw nqi::Exception once the engine is gone.
    unsigned countVisibleMarkers() const;
    osg::Group* modelsRoot() const;
    osg::Group* sceneRoot() const;

private:
    class EventsHandler;

    std::shared_ptr<AREngine> lockEngine() const;

    std::weak_ptr<AREngine> engine_;
    std::shared_ptr<EventsHandler> eventsHandler_;
};

} // namespace nqi::LuaInterfaces
