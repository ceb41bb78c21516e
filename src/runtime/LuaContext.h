#pragma once

#include "packages/FilesArchive.h"

#include <memory>

namespace nqlua {
class LibraryIndex;
class MemoryBudget;
class VM;
} // namespace nqlua

namespace nqi {

class Viewer;

namespace LuaInterfaces {
class Platform;
}

/// The recipe by which a fresh VM is prepared for package scripts. Applying it loads no script.
class LuaContext {
public:
    virtual ~LuaContext() = default;

    virtual std::unique_ptr<LuaContext> clone() const = 0;
    virtual void setup(nqlua::VM& vm) const = 0;
};

/// Standard libraries and the scene-graph namespaces, as the flags ask; "std" is always there.
class BasicLuaContext : public LuaContext {
public:
    enum Flags {
        BASE_RESTRICTED = 0x1, ///< The base library without dofile, loadfile, getfenv and setfenv.
        BASE_WHOLE = 0x2,
        MATH = 0x4,
        STRING = 0x8,
        TABLE = 0x10,
        SCENE_GRAPH = 0x100,
        PACKAGE_SCRIPT = BASE_RESTRICTED | MATH | STRING | TABLE | SCENE_GRAPH,
    };

    explicit BasicLuaContext(int flags);

    std::unique_ptr<LuaContext> clone() const override;
    void setup(nqlua::VM& vm) const override;

protected:
    int flags() const { return flags_; }

private:
    std::shared_ptr<const nqlua::LibraryIndex> index_; ///< Made once for each set of namespaces, as it never changes.
    int flags_;
};

/// The basic context, the "nqi" namespace, and the package's objects as globals: "sys", "platform", "osgReader",
/// "cam" (the camera the package was started with), "archive" and "viewer", each VM with objects of its own but the
/// archive, the platform and the viewer. Built, copied and applied on the thread that loads the package.
class NQILuaContext : public BasicLuaContext {
public:
    /// Without a platform, scripts get the built-in one. The viewer and the platform must outlive every VM set up.
    NQILuaContext(ArchivePtr archive, Viewer* viewer, int cameraIndex, LuaInterfaces::Platform* platform, int flags);

    std::unique_ptr<LuaContext> clone() const override;

    /// The VM must be the one that `nqlua::makeVM` made, for "sys" runs scripts in it.
    void setup(nqlua::VM& vm) const override;

private:
    std::shared_ptr<const nqlua::LibraryIndex> nqiIndex_; ///< Made once.
    ArchivePtr archive_;
    Viewer* viewer_;
    int cameraIndex_;
    LuaInterfaces::Platform* platform_;
};

/// What the scripts of one package may take together: the build's NQ_SCRIPT_MEMORY bytes, with the guard of what they
/// make the program take besides (nqlua::MemoryGuard).
std::shared_ptr<nqlua::MemoryBudget> makeScriptBudget();

/// A VM for a package's scripts, prepared as the package's own are: its memory counts against the budget, it has
/// lanes, and the context is applied.
std::shared_ptr<nqlua::VM> makeScriptVM(const LuaContext& context, std::shared_ptr<nqlua::MemoryBudget> budget);

} // namespace nqi
