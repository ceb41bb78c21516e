/*
 * Checks three parts of the archive code: a directory served as an archive, an archive assembled
 * in memory, and the registry that picks a saver by file extension. The directory tests centre on
 * names and links that lead out of the folder; the in-memory ones on when an entry's bytes are
 * read and on streams shared with other code. Refusals are expected as exceptions with a telling
 * message.
 */
#include "Helpers.h"
#include "nqxml/Writer.h"
#include "packages/ArchiveSaverRegistry.h"
#include "packages/DirArchive.h"
#include "packages/InplaceArchive.h"

#include <sys/stat.h>

using namespace nqi;
using namespace test;
using namespace testing;
namespace fs = std::filesystem;

namespace {

TEST(DirArchive, ServesOnlyTheRegularFilesInsideIt)
{
    const TemporaryDirectory folder;
    writeFile(folder / "pack/a/file", "inside");
    writeFile(folder / "pack/empty", "");
    // The name begins with 'pack' as well, so comparing paths as mere text prefixes would take
    // this file for one inside the archive.
    writeFile(folder / "pack2/secret", "outside");
    fs::create_symlink("a/file", folder / "pack/alias");
    fs::create_symlink("../pack2/secret", folder / "pack/link");
    fs::create_symlink("../pack2", folder / "pack/door");
    fs::create_symlink("loop", folder / "pack/loop");
    ASSERT_EQ(mkfifo((folder / "pack/pipe").c_str(), S_IRWXU), 0);
    fs::create_symlink("pack", folder / "shortcut");

    // The archive is opened through a link and with a trailing slash, so the root has to be
    // resolved before paths are compared with it.
    const DirArchive archive(folder / "shortcut/");
    EXPECT_EQ(contentOf(archive), (PackageFiles{{"a/file", "inside"}, {"alias", "inside"}, {"empty", ""}}));
    EXPECT_EQ(archive.loadFileToString("./a/../a//file"), "inside");

    // Refused are absolute names and names that climb out, even if they end inside again as
    // '../pack/empty' does. The name with a zero byte would be cut to 'empty' by a C function, and
    // the one of 5000 characters is longer than a file system accepts; both must give the same
    // exception as a missing file.
    const std::string refused[] = {folder / "pack2/secret",
                                   folder / "pack/empty",
                                   "../pack2/secret",
                                   "../pack/empty",
                                   "a/../../pack2/secret",
                                   "link",
                                   "door/secret",
                                   "loop",
                                   "pipe",
                                   "a",
                                   "",
                                   {"empty\0x", 7},
                                   std::string(5000, 'n')};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(archive.hasFile(name));
        EXPECT_THROW(archive.loadFileToString(name), ArchiveException);
    }
}

TEST(InplaceArchive, KeepsTheFirstEntryOfANameAndReadsItAtEachLoad)
{
    const TemporaryDirectory folder;
    InplaceArchive archive;
    archive.addNewFile(std::string("a\0b", 3), "text");
    archive.addNewFile("second", "text");
    // The file does not exist yet; that is noticed at loading, not here.
    archive.addExistingFile(folder / "later", "disk");
    const auto stream = std::make_shared<std::stringstream>("-rest");
    // Consumes the dash, so the entry starts at the current read position and holds 'rest'.
    stream->get();
    archive.addNewFile(stream, "stream");

    EXPECT_THAT([&] { archive.loadFileToString("disk"); }, isRefusedWith("Cannot read file"));
    EXPECT_THAT([&] { archive.loadFileToString("other"); }, isRefusedWith("no file 'other'"));
    EXPECT_THAT([&] { archive.addNewFile(std::shared_ptr<std::istream>(), "null"); }, isRefusedWith("No stream"));

    writeFile(folder / "later", "now");
    const PackageFiles expected = {{"disk", "now"}, {"stream", "rest"}, {"text", {"a\0b", 3}}};
    EXPECT_EQ(contentOf(archive), expected);
    // A second pass must give the same, so loading may not use up the stream.
    EXPECT_EQ(contentOf(archive), expected);
}

TEST(InplaceArchive, SharesAStreamWithItsWriter)
{
    const auto stream = std::make_shared<std::stringstream>();
    InplaceArchive archive;
    archive.addNewFile(stream, "out.xml");

    nqxml::Writer writer(stream);
    writer.element("r");
    // The archive sees the stream as it is now, and the element is not in it before done().
    EXPECT_THAT(archive.loadFileToString("out.xml"), Not(HasSubstr("<r/>")));
    writer.done();
    const std::string document = archive.loadFileToString("out.xml");
    EXPECT_THAT(document, AllOf(StartsWith("<?xml"), EndsWith("<r/>\n")));

    // The target is the entry's own stream. The document is appended exactly once, so the load
    // does not run on into its own output.
    archive.loadFile("out.xml", *stream);
    EXPECT_EQ(stream->str(), document + document);
}

TEST(ArchiveSaverRegistry, ChoosesByLowerCaseExtension)
{
    InplaceArchive archive;
    archive.addNewFile("bytes", "entry");
    // The extension follows the last dot of the last path component, and both slashes end a
    // component: 'a.b/c' therefore has none.
    for (const auto& [name, extension] :
         {std::pair{"a.b.ZIP", "'zip'"}, {"a.b/c", "''"}, {"a.b\\c", "''"}, {"a", "''"}}) {
        const auto attempt = [&, &name = name] { ArchiveSaverRegistry::instance().save(archive, name); };
        EXPECT_THAT(attempt, isRefusedWith(std::string("No saver for extension ") + extension));
    }

    const TemporaryDirectory folder;
    ArchiveSaverRegistry registry;
    registry.registerSaver("raw", [](const FilesArchive& saved, const std::string& name) {
        writeFile(name, saved.loadFileToString("entry"));
    });
    // The extension is lowered for the lookup only; the saver receives the name as given.
    registry.save(archive, folder / "out.RAW");
    EXPECT_EQ(readFile(folder / "out.RAW"), "bytes");
}

} // namespace
