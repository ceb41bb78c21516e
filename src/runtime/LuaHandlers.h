#pragma once

#include "nqar2/MarkerHandler.h"
#include "packages/FilesArchive.h"

#include <exception>
#include <map>
#include <memory>

namespace nqlua {
class Callback;
class MemoryBudget;
class VM;
} // namespace nqlua

namespace nqi {

class AREngine;
class ConfigTree;
class LuaContext;

/// Serves the handler type "lua-handler": one Lua VM per handler group, set up by the package's context, with the
/// group's script run in it when the group's first handler is made. The handlers keep their VM alive. The VMs and
/// their lanes take memory from one budget, of the build's NQ_SCRIPT_MEMORY bytes. For the render thread.
///
///     <handler type="lua-handler" group="0">
///         <script>main.lua</script>   the group's script, read for its first handler only
///         <init>setup</init>          called with the element as "nqi.Config"; returns the handler function
///         <launch>onFound</launch>    or the handler function itself
///     </handler>
class LuaHandlerConstructor : public nqar::HandlerConstructor {
public:
    LuaHandlerConstructor(std::weak_ptr<AREngine> engine, ArchivePtr archive, const LuaContext& context);
    ~LuaHandlerConstructor() override;

    /// Throws what the element, the archive and the script throw; a group whose script failed keeps its VM.
    nqar::MarkerHandler* create(const nqxml::Node& handler) override;

    std::vector<std::string> getTypes() const override { return {"lua-handler"}; }

    /// Collects the garbage of the groups' VMs at once.
    void collectGarbage() const;

    /// The file of the elements that create() is given, which messages name.
    void setConfigurationName(std::string name) { configurationName_ = std::move(name); }

private:
    std::shared_ptr<nqlua::VM> createVM() const;
    const std::shared_ptr<nqlua::VM>& groupVM(int group, const nqxml::Node& handler);

    std::shared_ptr<nqlua::MemoryBudget> budget_;
    std::map<int, std::shared_ptr<nqlua::VM>> vms_;
    std::map<int, std::string> scripts_; ///< The script that each group's VM ran.
    std::string configurationName_ = "the AR configuration";
    std::weak_ptr<AREngine> engine_;
    ArchivePtr archive_;
    std::shared_ptr<const LuaContext> context_;
};

/// One marker's handler: each appearance calls the handler function with the marker id and the appearance number
/// (1, 2, ...), which returns the pose function and the lost function of that appearance.
class LuaMarkerHandler : public nqar::MarkerHandler {
public:
    /// `description` names the function in messages: where it comes from and what asks for it.
    LuaMarkerHandler(std::shared_ptr<nqlua::VM> vm, std::shared_ptr<nqlua::Callback> function,
                     std::shared_ptr<const ConfigTree> config, std::string description = "the handler function");
    ~LuaMarkerHandler() override;

    /// Null, and an error record that names the function, its file and the marker, when the function is none, fails
    /// or does not return two functions.
    nqar::ref_ptr<nqar::InstanceHandler> createInstance(int markerId) override;

private:
    std::shared_ptr<nqlua::VM> vm_;
    std::shared_ptr<nqlua::Callback> function_;
    std::shared_ptr<const ConfigTree> config_;
    std::string description_;
    int appearances_ = 0;
};

/// One appearance: pose(id, appearance, position, rotation) on every movement, lost(id) at its end. An error of either
/// is written to the log, with the function's file and line and the marker.
class LuaInstanceHandler : public nqar::InstanceHandler {
public:
    LuaInstanceHandler(std::shared_ptr<nqlua::Callback> pose, std::shared_ptr<nqlua::Callback> lost, int markerId,
                       int appearance);
    ~LuaInstanceHandler() override;

    void update(const double position[3], const double rotation[3]) override;
    void lost() override;

private:
    void report(const char* role, const nqlua::Callback& function, const std::exception& error) const;

    std::shared_ptr<nqlua::Callback> pose_;
    std::shared_ptr<nqlua::Callback> lost_;
    int markerId_;
    int appearance_;
};

} // namespace nqi
