#include "runtime/LuaHandlers.h"

#include "foundation/Logger.h"
#include "lua/Callback.h"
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
    int group = 0;
    nqxml::readAttribute(handler, "group", group);
    const std::shared_ptr<nqlua::VM>& vm = groupVM(group, handler);
    auto config = std::make_shared<const ConfigTree>(handler);

    Function function;
    if (const auto init = handler.childElements("init")) {
        const Function initFunction = nqlua::Callback::fromGlobal(*vm, requireText(handler, "init"));
        function = initFunction->callFor<Function>(LuaInterfaces::Config(config)).value_or(nullptr);
    } else {
        function = nqlua::Callback::fromGlobal(*vm, requireText(handler, "launch"));
    }
    return new LuaMarkerHandler(vm, std::move(function), std::move(config));
}

const std::shared_ptr<nqlua::VM>& LuaHandlerConstructor::groupVM(int group, const nqxml::Node& handler)
{
    if (const auto found = vms_.find(group); found != vms_.end())
        return found->second;
    const auto& vm = vms_.emplace(group, createVM()).first->second;
    const std::string script = requireText(handler, "script");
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
    vm->setGlobal("nqar", LuaInterfaces::NQAR(engine_));
    return vm;
}

LuaMarkerHandler::LuaMarkerHandler(std::shared_ptr<nqlua::VM> vm, std::shared_ptr<nqlua::Callback> function,
                                   std::shared_ptr<const ConfigTree> config)
    : vm_(std::move(vm)), function_(std::move(function)), config_(std::move(config))
{
}

LuaMarkerHandler::~LuaMarkerHandler() = default;

nqar::ref_ptr<nqar::InstanceHandler> LuaMarkerHandler::createInstance(int markerId)
{
    const int appearance = ++appearances_;
    if (!function_)
        return nullptr;
    const auto functions = function_->callFor<std::tuple<Function, Function>>(static_cast<unsigned>(markerId),
                                                                              static_cast<unsigned>(appearance));
    if (!functions)
        return nullptr;
    const auto& [pose, lost] = *functions;
    return new LuaInstanceHandler(pose, lost, markerId, appearance);
}

LuaInstanceHandler::LuaInstanceHandler(std::shared_ptr<nqlua::Callback> pose, std::shared_ptr<nqlua::Callback> lost,
                                       int markerId, int appearance)
    : pose_(std::move(pose)), lost_(std::move(lost)), markerId_(markerId), appearance_(appearance)
{
}

LuaInstanceHandler::~LuaInstanceHandler() = default;

void LuaInstanceHandler::update(const double position[3], const double rotation[3])
{
    instanceLogger.debug() << "Marker " << markerId_ << " position = " << position[0] << " " << position[1] << " "
                           << position[2] << "; rodrigues = " << rotation[0] << " " << rotation[1] << " "
                           << rotation[2];
    if (pose_)
        pose_->call(static_cast<unsigned>(markerId_), static_cast<unsigned>(appearance_),
                    osg::Vec3d(position[0], position[1], position[2]),
                    osg::Vec3d(rotation[0], rotation[1], rotation[2]));
}

void LuaInstanceHandler::lost()
{
    if (lost_)
        lost_->call(static_cast<unsigned>(markerId_));
}

} // namespace nqi
