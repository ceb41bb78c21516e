/*
 * Packs directories into NQA containers, opens them again and checks both the contents and the
 * refusal of damaged ones. The Container tests go through the packing tool and the encrypted
 * format; the Payload tests skip both and feed gzipped tar data from shell commands straight to
 * TGZArchive. A container is two header lines, the user data, a line with the session key, an IV
 * of 16 bytes and the encrypted payload. The tests cut and alter it at those borders.
 */
#include "Helpers.h"
#include "packages/NQAArchive.h"

#include <random>

using namespace nqi;
using namespace test;
using namespace testing;
namespace fs = std::filesystem;

namespace {

/// Bytes that gzip stores as they are, so that only the checksum shows a change in them.
std::string noise(std::size_t size)
{
    // The default seed makes the bytes the same in each run.
    std::mt19937 random;
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

PackageFiles open(const std::string& container)
{
    std::istringstream stream(container);
    return contentOf(NQAArchive(stream));
}

class Container : public Test {
protected:
    Container() { makeDirectoryPackage(source_, {{"noise", noise(3000)}}); }

    // Packs the source folder as it is at the moment and returns the container's bytes. Each call
    // writes the same output file, so earlier results stay usable only because they are copies.
    std::string pack(std::vector<std::string> options = {})
    {
        options.insert(options.end(), {source_, folder_ / "out.nqa"});
        makePackage(options);
        return readFile(folder_ / "out.nqa");
    }

    TemporaryDirectory folder_;
    // Built from folder_, which must therefore be declared first.
    fs::path source_ = folder_ / "source";
};

TEST_F(Container, GivesBackWhatWasPacked)
{
    // The long name exceeds the 100 bytes that a tar header has for one, so it needs an extension
    // of the format.
    PackageFiles files = {{"empty", ""},
                          {"noise", noise(300'000)},
                          {"mod\u00e8les/" + std::string(150, 'n'), "long"},
                          {"sparse", "start"}};
    for (const auto& [name, bytes] : files)
        writeFile(source_ / name, bytes);
    // Both sides grow to 1,000,000 bytes, the file as a hole and the expected text with zero
    // bytes.
    files["sparse"].resize(1'000'000);
    fs::resize_file(source_ / "sparse", files["sparse"].size());
    // Tar can store a second hard link as a mere reference, but the entry has to come back with
    // its contents.
    fs::create_hard_link(source_ / "noise", source_ / "twin");
    for (const char* name : {"twin", "package.xml", "cert.pem"})
        files[name] = readFile(source_ / name);

    // User data is delimited by its count, 8 + 100 = 108 bytes, so blank lines and bytes that are
    // not UTF-8 must survive in it.
    writeFile(folder_ / "user", "lines\n\n\xff" + noise(100));
    run({"openssl", "pkey", "-in", buildDir() / "keys/viewer.key", "-pubout", "-out", folder_ / "public"});
    const std::string container = pack({"--user-data", folder_ / "user", "--viewer-key", folder_ / "public"});
    EXPECT_THAT(container, StartsWith("NQA:1.2\n108\n" + readFile(folder_ / "user")));
    EXPECT_TRUE(open(container) == files);
}

TEST_F(Container, LogsAMissingFileAndWritesNothing)
{
    std::istringstream stream(pack());
    const NQAArchive archive(stream);
    EXPECT_TRUE(archive.hasFile("./noise"));
    EXPECT_FALSE(archive.hasFile("absent"));

    internal::CaptureStderr();
    // A missing entry gives an empty text and a line in the log, not an exception; hasFile() is
    // what tells it from an empty file.
    EXPECT_EQ(archive.loadFileToString("absent"), "");
    EXPECT_THAT(internal::GetCapturedStderr(), HasSubstr("No entry absent found in archive!"));
}

TEST_F(Container, SaysWhatIsWrong)
{
    const std::string good = pack();
    const std::string head = "NQA:1.2\n0\n";
    const std::string fromKey = good.substr(head.size());
    // The first byte after the line with the session key. Cutting at iv - 1 removes that line's
    // end, at iv + 15 it leaves the IV one byte short, and at iv + 16 it leaves no payload at all.
    const std::size_t iv = good.find('\n', head.size()) + 1;
    // A container packed for this key cannot be opened with the viewer's own.
    run({"openssl", "genrsa", "-out", folder_ / "foreign", "2048"});

    const std::pair<std::string, const char*> cases[] = {
        {"", "NQA: this is not an NQA container"},
        {"NQA:1.3\n0\n" + fromKey, "NQA: unknown version '1.3'"},
        {"NQA:1.2\n-1\n" + fromKey, "not a valid user data count"},
        {"NQA:1.2\n0x\n" + fromKey, "not a valid user data count"},
        {"NQA:1.2\n99999999999999999999\n" + fromKey, "not a valid user data count"},
        {"NQA:1.2\n9223372036854775807\n" + fromKey, "beyond the end"},
        {head + std::string(100'000, 'A'), "too long"},
        {head + "*" + fromKey, "not Base64"},
        {head + good.substr(iv - 1), "RSA: the session key is damaged"},
        {pack({"--viewer-key", folder_ / "foreign"}), "session key"},
        {good.substr(0, iv - 1), "truncated in the session key"},
        {good.substr(0, iv + 15), "truncated in the IV"},
        {good.substr(0, iv + 16), "AES: the payload is truncated"},
        {good + "x", "AES: the payload is truncated or damaged"},
    };
    for (const auto& [container, message] : cases) {
        const auto attempt = [&, &container = container] { open(container); };
        EXPECT_THAT(attempt, isRefusedWith(message));
    }
}

TEST_F(Container, NoticesEveryCutAndAlterationOfThePayload)
{
    const std::string good = pack();
    constexpr std::size_t cipherBlock = 16;
    // The payload starts after the key line and the IV, which is one cipher block long.
    const std::size_t payload = good.find('\n', std::string("NQA:1.2\n0\n").size()) + 1 + cipherBlock;

    // From the end, where the checksum and the padding are, in steps that reach every place within a cipher block.
    for (std::size_t back = 1; back <= good.size() - payload; back += back < 3 * cipherBlock ? 1 : 67) {
        SCOPED_TRACE(back);
        std::string altered = good;
        // Flips a single bit. The last 48 bytes are all tried; after that the step is 67 = 4 * 16
        // + 3, and since 3 and 16 share no factor, the offset within a block runs through all 16
        // values.
        altered[good.size() - back] ^= 1;
        EXPECT_THROW(open(altered), Exception);
        EXPECT_THROW(open(good.substr(0, good.size() - back)), Exception);
    }
}

TEST_F(Container, RefusesToUnpackMoreThanTwoGibibytes)
{
    writeFile(source_ / "vast", "");
    // The file alone is 2 << 30 = 2147483648 bytes, exactly the limit, so anything packed beside
    // it goes over.
    fs::resize_file(source_ / "vast", std::uint64_t{2} << 30);
    EXPECT_THAT([&] { open(pack()); }, isRefusedWith("unpacks to more than 2147483648 bytes"));
}

/// Unpacks what a shell command writes, given the files "a" and "b" and a link "c".
PackageFiles unpackOutputOf(const std::string& command, std::uint64_t sizeLimit = TGZArchive::defaultSizeLimit)
{
    // Hands over all bytes as one block and then an empty block as the end of the input.
    struct Source : ByteSource {
        Block next() override { return std::exchange(rest, {}); }
        Block rest;
    } source;

    const TemporaryDirectory folder;
    // The folder arrives as $0, so its path needs no quoting within the script, and -e stops at
    // the first failing command.
    run({"sh", "-ec", "cd \"$0\"; printf 1 >a; printf 2 >b; ln -s a c; (" + command + ") >out", folder.path()});
    const std::string bytes = readFile(folder / "out");
    // The block only points into 'bytes', which has to live until the archive is read.
    source.rest = {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    return contentOf(TGZArchive(source, sizeLimit));
}

TEST(Payload, ReadsWhatOtherPackersWrite)
{
    // Zeros after the gzip data are tolerated, two gzip members form one stream even when the
    // split falls inside the tar, and links are not listed. Entries with an absolute name or one
    // that starts with '../' are left out, while the rest of the archive is still read.
    const std::pair<const char*, PackageFiles> cases[] = {
        {"tar cz a c; head -c 999 /dev/zero", {{"a", "1"}}},
        {"tar c a b >t; head -c 700 t | gzip; tail -c +701 t | gzip", {{"a", "1"}, {"b", "2"}}},
        {"mv a \u00e9; LC_ALL=C.UTF-8 tar cz --format=pax \u00e9", {{"\u00e9", "1"}}},
        {"tar czP --transform 's,^a,../a,' a b \"$PWD/b\"", {{"b", "2"}}},
    };
    for (const auto& [command, files] : cases)
        EXPECT_EQ(unpackOutputOf(command), files) << command;
}

TEST(Payload, RefusesWhatIsNoWholeTarOrTooLarge)
{
    // In turn: no gzip, gzip without tar, a tar cut 76 bytes into its second header (1100 - 1024),
    // a missing last byte and foreign bytes at the end. The limit of 100,000 also counts zeros
    // after the tar, and the full size of sparse files: 2 * 60,000 is too much although the tar
    // itself is small.
    const std::pair<const char*, const char*> cases[] = {
        {"tar c a", "damaged"},
        {"seq 1000 | gzip", "damaged"},
        {"tar c a b | head -c 1100 | gzip", "damaged"},
        {"tar cz a | head -c -1", "truncated"},
        {"tar cz a; echo more", "damaged"},
        {"(tar c a; head -c 200000 /dev/zero) | gzip", "unpacks to more than"},
        {"truncate -s 60000 a b; tar cz --sparse a b", "unpacks to more than"},
    };
    for (const auto& [command, message] : cases) {
        const auto attempt = [&, &command = command] { unpackOutputOf(command, 100'000); };
        EXPECT_THAT(attempt, isRefusedWith(message)) << command;
    }
}

} // namespace
