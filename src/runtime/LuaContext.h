#pragma once

#include <memory>

namespace nqlua {
class LibraryIndex;
class VM;
} // namespace nqlua

namespace nqi {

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

private:
    std::shared_ptr<nqlua::LibraryIndex> index_; ///< Copies share it, as it never changes.
    int flags_;
};

} // namespace nqi
