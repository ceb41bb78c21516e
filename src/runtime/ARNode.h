#pragma once

#include "packages/ContentContext.h"
#include "packages/FilesArchive.h"
#include "runtime/AREngine.h"

#include <osg/Group>

#include <memory>
#include <string>

namespace nqi {

class LuaHandlerConstructor;
class PackageReads;

/// A loaded package in the scene: it owns the package's AR engine, shows the engine's scene root and runs the engine
/// once a frame from its update callback. For the render thread.
class ARNode : public osg::Group {
public:
    ARNode();

    /// Reads the AR configuration from the archive, opens the request's camera and starts the engine on them.
    /// Throws when any of it fails; the node is then of no use.
    virtual void init(const std::string& configFile, const ArchivePtr& archive, const ContentContext& context);

    std::shared_ptr<AREngine>& getAREngine() { return engine_; }
    const std::shared_ptr<AREngine>& getAREngine() const { return engine_; }

protected:
    ~ARNode() override;

    /// From now on until the node and its engine are gone, the library's reads without options of their own read the
    /// package's files only (PackageReads). Called before the package's scripts can run.
    void readFromPackage(const ArchivePtr& archive);

private:
    friend class AREngineEnergy;

    /// The node's own update has taken it out of the scene: it lets go of what its scripts no longer reach, which
    /// may hold the node.
    virtual void leftTheScene() {}

private:
    std::unique_ptr<PackageReads> reads_; ///< Ends after the engine, which holds the scripts.
    std::shared_ptr<AREngine> engine_;
};

/// The node of packages whose markers are handled by Lua scripts ("lua-handler").
class ARNodeLua : public ARNode {
public:
    ARNodeLua();

    /// Builds the scripts' context from the request, then initialises the node.
    void init(const std::string& configFile, const ArchivePtr& archive, const ContentContext& context) override;

protected:
    ~ARNodeLua() override;

private:
    void leftTheScene() override;

    std::shared_ptr<LuaHandlerConstructor> handlerConstructor_;
};

} // namespace nqi
