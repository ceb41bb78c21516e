#include "runtime/NQAR.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "lua/Callback.h"

namespace nqi::LuaInterfaces {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.NQAR");

} // namespace

/// Calls the functions of one VM in registration order; a function answers true to consume the event.
class NQAR::EventsHandler : public AREngine::EventsHandler {
public:
    void add(int eventType, std::shared_ptr<nqlua::Callback> function)
    {
        callbacks_[eventType].push_back(std::move(function));
    }

    /// A function that fails, or answers anything but a boolean or an enumeration value, throws nqlua::Error.
    bool handleEvent(int eventType) override
    {
        const auto found = callbacks_.find(eventType);
        if (found == callbacks_.end())
            return false;
        // A copy, since a function may register more functions while it runs.
        const auto functions = found->second;
        for (const auto& function : functions)
            try {
                if (function->callFor<bool>(static_cast<AREngine::EventType>(eventType)).value_or(false))
                    return true;
            } catch (const std::exception& error) {
                // Recorded each time, so that a function that fails every frame is not silent.
                const std::string where = function->definedAt();
                logger.err().from(where) << (eventType == AREngine::FRAME ? "The per-frame function"
                                                              : "The function of event " + std::to_string(eventType))
                             << " of " << (where.empty() ? "the script" : where) << " failed: " << error.what();
                throw;
            }
        return false;
    }

private:
    std::map<int, std::list<std::shared_ptr<nqlua::Callback>>> callbacks_;
};

NQAR::NQAR(std::weak_ptr<AREngine> engine)
    : engine_(std::move(engine)), eventsHandler_(std::make_shared<EventsHandler>())
{
    lockEngine()->addEventsHandler(eventsHandler_);
}

void NQAR::handleEvents(AREngine::EventType eventType, std::shared_ptr<nqlua::Callback> function)
{
    eventsHandler_->add(eventType, std::move(function));
}

unsigned NQAR::countVisibleMarkers() const
{
    return static_cast<unsigned>(lockEngine()->getVisibleMarkers());
}

osg::Group* NQAR::modelsRoot() const
{
    return lockEngine()->getModelsRoot();
}

osg::Group* NQAR::sceneRoot() const
{
    return lockEngine()->getSceneRoot();
}

std::shared_ptr<AREngine> NQAR::lockEngine() const
{
    auto engine = engine_.lock();
    if (!engine)
        throw Exception("The AR engine of the package is gone");
    return engine;
}

} // namespace nqi::LuaInterfaces
