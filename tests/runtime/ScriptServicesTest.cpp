/*
 * Runs short Lua chunks in a package-script VM and checks what configuration nodes, script
 * loading, the platform, archives and logging answer to a script. The fixture makes an empty
 * archive and a VM around it. A test then adds files or a global, runs a chunk and leaves most
 * checks to the chunk's own asserts. Log records, which these chunks do not look at, are captured
 * from standard error and matched in C++.
 */
#include "nqxml/Document.h"
#include "packages/InplaceArchive.h"
#include "runtime/Config.h"
#include "runtime/NqiConversions.h"
#include "support/Scripts.h"

#include <gmock/gmock.h>

using namespace nqi;
using namespace test;
using namespace testing;

namespace {

class ScriptServices : public Test {
protected:
    /// The errors that the script leaves on standard error, where the channels write.
    std::string recordsOf(const std::string& source)
    {
        internal::CaptureStderr();
        run(*vm_, source);
        return internal::GetCapturedStderr();
    }

    // Must stay above vm_: members are initialised in the order of their declaration, and the
    // context of the VM takes this pointer. Both sides share the archive, so a file that a test
    // adds after the VM was made can still be loaded.
    boost::intrusive_ptr<InplaceArchive> archive_ = new InplaceArchive;
    std::shared_ptr<nqlua::VM> vm_ =
        packageVM(NQILuaContext(archive_, nullptr, -1, nullptr, BasicLuaContext::PACKAGE_SCRIPT));
};

TEST_F(ScriptServices, ConfigurationNodesAnswerLikeTheirElements)
{
    // Two attributes and three child elements make five keys. The answers below fit an order by
    // key: group, init, script, script, type. Index 3 is therefore the second script, while a
    // lookup by key gives the first, and index 5 is one past the end.
    std::istringstream xml("<handler type='lua-handler' group='1'><script>main.lua</script><init>setup</init>"
                           "<script>other.lua</script></handler>");
    const nqxml::Document document(xml);
    vm_->setGlobal("config", LuaInterfaces::Config(std::make_shared<ConfigTree>(document.getRootNode())));
    run(*vm_, R"(
        assert(config:valid() and config:name() == "handler" and config:countKeys() == 5)
        local key, value = config:getKeyValue(0)
        assert(key == "group" and value == "1")
        key, value = config:getKeyValue(5)
        assert(key == "" and value == "")
        assert(config:getValue("type") == "lua-handler" and config:getValue("absent") == "")
        assert(config:getSubTreeByKey("script"):value() == "main.lua")
        assert(config:getSubTreeByIndex(3):value() == "other.lua")
        assert(not config:getSubTreeByIndex(5):valid() and not config:getSubTreeByKey("absent"):valid())
    )");
}

TEST_F(ScriptServices, AnEmptyConfigurationNodeAnswersNothing)
{
    vm_->setGlobal("config", LuaInterfaces::Config());
    run(*vm_, R"(
        assert(not config:valid() and config:countKeys() == 0 and config:name() == "" and config:value() == "")
        local key, value = config:getKeyValue(0)
        assert(key == "" and value == "" and config:getValue("x") == "")
        assert(not config:getSubTreeByIndex(0):valid() and not config:getSubTreeByKey("x"):valid())
    )");
}

TEST_F(ScriptServices, LoadFindsAScriptUnderEitherSlash)
{
    // Each of the first two files is asked for with the other slash. The third shows that an error
    // names the script as the caller wrote it, not as the archive stores it.
    archive_->addNewFile("backslashed = true", "scripts\\a.lua");
    archive_->addNewFile("slashed = true", "scripts/b.lua");
    archive_->addNewFile("error('named')", "scripts\\c.lua");
    run(*vm_, R"(
        sys:load("scripts/a.lua")
        sys:load("scripts\\b.lua")
        assert(backslashed and slashed)
        local ok, message = pcall(sys.load, sys, "scripts/c.lua")
        assert(not ok and message:find("scripts/c.lua:1: named", 1, true), message)
    )");
}

TEST_F(ScriptServices, LoadReportsAFailingScriptAndPassesTheErrorOn)
{
    // A syntax error, so the script fails before a line of it runs. A script that is absent counts
    // as no failure: it leaves no record, and its call stands outside pcall.
    archive_->addNewFile("local = 1", "bad.lua");
    const std::string records = recordsOf("assert(not pcall(sys.load, sys, 'bad.lua'))");
    EXPECT_THAT(records, HasSubstr("Error while loading script: bad.lua"));
    EXPECT_THAT(records, HasSubstr("Failed to load chunk: "));
    EXPECT_THAT(recordsOf("sys:load('absent.lua')"), IsEmpty());
}

TEST_F(ScriptServices, TheBuiltInPlatformWarnsOfWhatItRefuses)
{
    // Comparing with false, where "not" would do for a refusal, also rejects a nil answer.
    const std::string records = recordsOf(R"(
        assert(platform:openInBrowser("x") == false)
        assert(platform:scanMediaFile("film.webm") == false)
        assert(platform:takeScreenshot() == false)
        assert(platform:saveToGallery(nil) == false)
        assert(platform:saveToGallery(osg.Image(), "tag") == false)
    )");
    EXPECT_THAT(records, HasSubstr("Can't open x in the browser!"));
    EXPECT_THAT(records, HasSubstr("Can't scan media file 'film.webm'!"));
    EXPECT_THAT(records, HasSubstr("Can't create screenshot!"));
    EXPECT_THAT(records, HasSubstr("Can't save image to gallery!"));
}

TEST_F(ScriptServices, SavingReportsTheExtensionThatHasNoSaver)
{
    // The extension is reported in lower case: ZIP becomes zip.
    EXPECT_THAT(recordsOf("assert(archive:save('copy.ZIP') == false)"),
                HasSubstr("Archive saving failed: No saver for extension 'zip'"));
    // The only dot belongs to the directory, so the file has no extension.
    EXPECT_THAT(recordsOf("assert(nqi.InplaceArchive():save('some.dir/file') == false)"),
                HasSubstr("No saver for extension ''"));
}

TEST_F(ScriptServices, ScriptsLogOnTheirOwnChannel)
{
    const std::string records = recordsOf("nqi.loginfo('told') nqi.lognotice('noted') nqi.logerror('failed') "
                                          "nqi.logdebug('unseen')");
    EXPECT_THAT(records, AllOf(HasSubstr("nq_nqi.lua"), HasSubstr("told"), HasSubstr("noted"), HasSubstr("failed")));
    EXPECT_THAT(records, Not(HasSubstr("unseen")));
}

} // namespace
