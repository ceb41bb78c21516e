/*
 * Checks what a package script finds in its Lua VM: which globals are there, which are withheld
 * and which host objects stand behind them. The fixture makes contexts over one in-memory archive,
 * packageVM turns a context into a VM, and most checks are asserts in Lua itself.
 */
#include "foundation/Logger.h"
#include "packages/InplaceArchive.h"
#include "runtime/Platform.h"
#include "support/Scripts.h"

#include <gmock/gmock.h>

using namespace nqi;
using namespace test;
using namespace testing;

namespace {

// Answers true where the built-in platform answers false, so a script can tell the two apart.
struct HostPlatform : LuaInterfaces::Platform {
    bool openInBrowser(const std::string& url) override
    {
        opened = url;
        return true;
    }

    std::string opened;
};

class Contexts : public Test {
protected:
    // Each run of this script adds one to a global, so `shared` counts the loads within one VM.
    Contexts() { archive_->addNewFile("shared = (shared or 0) + 1", "count.lua"); }

    NQILuaContext context(LuaInterfaces::Platform* platform = nullptr) const
    {
        return {archive_, nullptr, -1, platform, BasicLuaContext::PACKAGE_SCRIPT};
    }

    boost::intrusive_ptr<InplaceArchive> archive_ = new InplaceArchive;
};

// No context is made here, so the channels must not depend on one having been set up.
TEST(ContextChannels, AreThereFromTheStart)
{
    for (const char* name : {"nq_nqi.nqi_core.luacontext", "nq_nqi.nqi_core.NQILuaContext", "nq_nqi.lua"})
        EXPECT_TRUE(NQ::Logger::Registry::has(name)) << name;
    EXPECT_FALSE(NQ::Logger::Registry::has("nq_nqi.nqi_core.nowhere"));
}

TEST_F(Contexts, PackageScriptsLackTheFileLoadersOnly)
{
    const auto vm = packageVM(context());
    run(*vm, R"(
        for _, name in ipairs { "dofile", "loadfile", "getfenv", "setfenv" } do assert(_G[name] == nil, name) end
        assert(math.floor(2.5) == 2 and string.rep("a", 2) == "aa" and table.concat({ 1, 2 }) == "12")
        assert(type(print) == "function" and type(pairs) == "function" and lanes and io.open and os.time)
        assert(osg.Group and NQosgUtil.findNamedNode and nqi.version and std.stringstream)
        for name, kind in pairs { sys = "nqi.Sys", platform = "nqi.Platform", osgReader = "nqi.OsgReader",
                                  archive = "nqi.FilesArchive" } do
            assert(tostring(_G[name]):match("^[^:]*") == kind, name)
        end
    )");
}

TEST_F(Contexts, PublishStdWhateverTheFlags)
{
    const auto vm = nqlua::makeVM();
    // With no flags the VM lacks even the base library, and so `assert`. The script therefore
    // leaves its findings in globals, which are read from C++.
    BasicLuaContext(0).setup(*vm);
    run(*vm, "written = std.stringstream('x'):str() withoutBase = print == nil withoutScene = osg == nil");
    for (const char* global : {"withoutBase", "withoutScene"}) {
        lua_getglobal(vm->state(), global);
        EXPECT_TRUE(lua_toboolean(vm->state(), -1)) << global;
    }
    lua_getglobal(vm->state(), "written");
    EXPECT_STREQ(lua_tostring(vm->state(), -1), "x");
}

TEST_F(Contexts, ReachTheHostsPlatformOrTheBuiltInOne)
{
    HostPlatform host;
    run(*packageVM(context(&host)), "assert(platform:openInBrowser('https://example.org'))");
    EXPECT_EQ(host.opened, "https://example.org");
    run(*packageVM(context()), "assert(platform:openInBrowser('https://example.org') == false)");
}

TEST_F(Contexts, GiveEveryVMItsOwnObjectsOverOneArchive)
{
    const auto copy = context().clone();
    const auto first = packageVM(*copy);
    const auto second = packageVM(*copy);
    // Two loads give 2 here, while the second VM starts from nil and gets 1: globals are separate.
    run(*first, "sys:load('count.lua') sys:load('count.lua') assert(shared == 2)");
    run(*second, "assert(shared == nil) sys:load('count.lua') assert(shared == 1)");
    run(*second, "archive:loadFile('count.lua', std.stringstream())");
    // The file is added after the VMs were made, yet the script sees it, so the VMs use the
    // archive itself and not a copy.
    archive_->addNewFile("late = true", "late.lua");
    run(*first, "assert(archive:hasFile('late.lua'))");
}

TEST_F(Contexts, KeepTheArchiveAsLongAsAScriptHoldsIt)
{
    const auto vm = packageVM(context());
    run(*vm, "kept = archive");
    archive_->addNewFile("x = 1", "kept.lua");
    // A raw pointer adds no reference. It stays usable below only because the script's `kept`
    // holds the archive.
    const InplaceArchive* raw = archive_.get();
    archive_.reset();
    // Drops the other globals that lead to the archive. Lua may finalise a userdata in one
    // collection and free it in the next, hence two.
    run(*vm, "archive = nil sys = nil osgReader = nil collectgarbage() collectgarbage()");
    run(*vm, "assert(kept:hasFile('kept.lua'))");
    EXPECT_TRUE(raw->hasFile("kept.lua"));
}

} // namespace
