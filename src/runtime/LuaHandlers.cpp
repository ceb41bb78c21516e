/*
 * Turns handler elements of the AR configuration into marker handlers that call Lua functions.
 * create() finds or makes the VM of the element's group, gets the handler function through init or
 * launch, and wraps it in a LuaMarkerHandler. That calls the function once for each appearance and
 * puts the two functions it returns into a LuaInstanceHandler, which calls them as the marker
 * moves and is lost. Errors while the configuration is read leave create() as exceptions; those of
 * the later calls are caught and logged here, so that one failing script function does not stop
 * its caller.
 */
#include "runtime/LuaHandlers.h"

#include "foundation/Logger.h"
#include "lua/Callback.h"
#include "lua/Error.h"
#include "nqxml/Node.h"
#include "packages/ConfigTree.h"
#include "runtime/Config.h"
#include "runtime/LuaContext.h"
#include "runtime/NQAR.h"
#include "runtime/NqiConversions.h"

#include <osg/Vec3d>

#include <sstream>

namespace nqi {
namespace {

const auto& instanceLogger = NQ::Logger::Registry::category("nq_nqi.nqi.LuaInstanceHandler");
const auto& handlerLogger = NQ::Logger::Registry::category("nq_nqi.nqi.LuaMarkerHandler");

using Function = std::shared_ptr<nqlua::Callback>;

std::string requireText(const nqxml::Node& handler, const std::string& child)
{
    return nqxml::getText(nqxml::requireTextChild(nqxml::requireChild(handler, child)));
}

} // namespace

LuaHandlerConstructor::LuaHandlerConstructor(std::weak_ptr<AREngine> engine, ArchivePtr archive,
                                             const LuaContext& context)
    : budget_(makeScriptBudget()),
      engine_(std::move(engine)),
      archive_(std::move(archive)),
      context_(context.clone())
{
}

LuaHandlerConstructor::~LuaHandlerConstructor() = default;

nqar::MarkerHandler* LuaHandlerConstructor::create(const nqxml::Node& handler)
{
    // An element for which readNumber sets nothing falls into group 0, and so shares its VM with
    // the others there.
    int group = 0;
    nqxml::readNumber(handler, "group", group);
    // A reference into vms_, which stays good when more groups are added, since a std::map does
    // not move its entries.
    const std::shared_ptr<nqlua::VM>& vm = groupVM(group, handler);
    auto config = std::make_shared<const ConfigTree>(handler);

    // A name that is no function of the script would otherwise fail with Lua's own words, which name neither.
    const auto describe = [&](const std::string& child, const std::string& name) {
        // Needs the script's name that groupVM has put in scripts_, so it is called only after it.
        // The closing comma lets the caller go on with a verb, as in "is nil, not a function".
        return "`" + name + "', which " + configurationName_ + " names in <" + child + "> for " + scripts_[group] +
               ",";
    };
    const auto notAFunction = [](const std::string& description, const nqlua::Callback& function) {
        return description + " is " + function.typeName() + ", not a function";
    };

    // Where an element has both children, init decides and launch is not read.
    if (const auto init = handler.childElements("init")) {
        const std::string name = requireText(handler, "init");
        const Function initFunction = nqlua::Callback::fromGlobal(*vm, name);
        if (initFunction->typeName() != "function")
            throw nqlua::Error(notAFunction(describe("init", name), *initFunction));
        // Without a value from init the function is null; the handler is made all the same, and
        // its createInstance then answers null.
        Function function = initFunction->callFor<Function>(LuaInterfaces::Config(config)).value_or(nullptr);
        return new LuaMarkerHandler(vm, std::move(function), std::move(config),
                                    "the handler function that " + describe("init", name) + " returned,");
    }
    const std::string name = requireText(handler, "launch");
    Function function = nqlua::Callback::fromGlobal(*vm, name);
    const std::string description = describe("launch", name);
    // Only a warning, where init throws: init has to run now, but this function is first called
    // when a marker appears, and createInstance checks its type again then.
    if (function->typeName() != "function")
        handlerLogger.warn() << notAFunction(description, *function);
    return new LuaMarkerHandler(vm, std::move(function), std::move(config), description);
}

const std::shared_ptr<nqlua::VM>& LuaHandlerConstructor::groupVM(int group, const nqxml::Node& handler)
{
    if (const auto found = vms_.find(group); found != vms_.end())
        return found->second;
    // createVM runs before the entry is made, so if it throws the group has none and the next
    // handler tries again. From here on the entry stays, whatever the script does.
    const auto& vm = vms_.emplace(group, createVM()).first->second;
    const std::string script = requireText(handler, "script");
    // Noted before the script is loaded and run, so that messages about later handlers of the
    // group can name it even if that fails.
    scripts_[group] = script;
    std::istringstream source(archive_->loadFileToString(script));
    vm->runChunk(source, "@" + script);
    return vm;
}

void LuaHandlerConstructor::collectGarbage() const
{
    for (const auto& [group, vm] : vms_)
        vm->collectGarbage();
}

std::shared_ptr<nqlua::VM> LuaHandlerConstructor::createVM() const
{
    auto vm = makeScriptVM(*context_, budget_);
    // Set before groupVM runs the script, which may use it at its top level. Making the NQAR also
    // registers its events handler, for which the engine must still exist; otherwise this throws.
    vm->setGlobal("nqar", LuaInterfaces::NQAR(engine_));
    return vm;
}

LuaMarkerHandler::LuaMarkerHandler(std::shared_ptr<nqlua::VM> vm, std::shared_ptr<nqlua::Callback> function,
                                   std::shared_ptr<const ConfigTree> config, std::string description)
    : vm_(std::move(vm)), function_(std::move(function)), config_(std::move(config)),
      description_(std::move(description))
{
}

LuaMarkerHandler::~LuaMarkerHandler() = default;

nqar::ref_ptr<nqar::InstanceHandler> LuaMarkerHandler::createInstance(int markerId)
{
    // Counted before anything can fail, so a failed appearance uses up its number: if the first
    // call throws, the next one gets 2.
    const int appearance = ++appearances_;
    if (!function_)
        return nullptr;
    // An empty type name is let through, and the call below settles whether the function works.
    if (const std::string type = function_->typeName(); !type.empty() && type != "function") {
        handlerLogger.err() << description_ + " is " + type + ", not a function";
        return nullptr;
    }
    try {
        const auto functions = function_->callFor<std::tuple<Function, Function>>(static_cast<unsigned>(markerId),
                                                                                  static_cast<unsigned>(appearance));
        if (!functions)
            return nullptr;
        const auto& [pose, lost] = *functions;
        return new LuaInstanceHandler(pose, lost, markerId, appearance);
    } catch (const std::exception& error) {
        // The marker goes on unhandled in this appearance; the next one calls the function again.
        const std::string where = function_->definedAt();
        handlerLogger.err().from(description_) << description_ << (where.empty() ? "" : " defined at " + where + ",")
                            << " failed for marker " << markerId
                            << " (it must return the pose function and the lost function): " << error.what();
        return nullptr;
    }
}

LuaInstanceHandler::LuaInstanceHandler(std::shared_ptr<nqlua::Callback> pose, std::shared_ptr<nqlua::Callback> lost,
                                       int markerId, int appearance)
    : pose_(std::move(pose)), lost_(std::move(lost)), markerId_(markerId), appearance_(appearance)
{
}

// The place is named only if definedAt gives one. Without it the pose function of marker 7 is
// reported as "The pose function of marker 7 failed: ...", with it as "The pose function of", the
// place, "of marker 7 failed: ...".
void LuaInstanceHandler::report(const char* role, const nqlua::Callback& function, const std::exception& error) const
{
    const std::string where = function.definedAt();
    instanceLogger.err().from(std::string(role) + where) << "The " << role << " function" << (where.empty() ? "" : " of " + where) << " of marker "
                         << markerId_ << " failed: " << error.what();
}

LuaInstanceHandler::~LuaInstanceHandler() = default;

// Both arrays are read for the debug record before the test for a pose function, so they must hold
// three numbers each even when there is none.
void LuaInstanceHandler::update(const double position[3], const double rotation[3])
{
    instanceLogger.debug() << "Marker " << markerId_ << " position = " << position[0] << " " << position[1] << " "
                           << position[2] << "; rodrigues = " << rotation[0] << " " << rotation[1] << " "
                           << rotation[2];
    if (!pose_)
        return;
    try {
        pose_->call(static_cast<unsigned>(markerId_), static_cast<unsigned>(appearance_),
                    osg::Vec3d(position[0], position[1], position[2]),
                    osg::Vec3d(rotation[0], rotation[1], rotation[2]));
    } catch (const std::exception& error) {
        // The error ends here and pose_ is kept, so the next movement calls the function again.
        report("pose", *pose_, error);
    }
}

void LuaInstanceHandler::lost()
{
    if (!lost_)
        return;
    try {
        lost_->call(static_cast<unsigned>(markerId_));
    } catch (const std::exception& error) {
        report("lost", *lost_, error);
    }
}

} // namespace nqi
