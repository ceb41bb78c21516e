/*
 * Loads packages the way the shell does and checks which of them reach the content reader. The
 * fixture writes a signed directory package into a temporary folder and registers a reader that
 * merely keeps the archive it is given. A test then changes the package, loads it through the pack
 * readers, and looks at the kept archive or at the text of the refusal. Certificates come from the
 * packing tool, with the keys in the build folder or with an authority that openssl makes on the
 * spot.
 */
#include "Helpers.h"
#include "packages/ContentRegistry.h"
#include "packages/CryptoFactory.h"
#include "packages/DirArchive.h"
#include "packages/PackReaderRegistry.h"
#include "packages/Resources.h"

#include <fstream>

using namespace nqi;
using namespace test;
using namespace testing;
namespace fs = std::filesystem;

namespace {

std::string configurationWith(const std::string& handlerType)
{
    return "<markers><map><marker id='1'/><marker id='2'><handler type='lua-handler'/></marker>"
           "<marker id='3'><handler type='" +
           handlerType + "'/></marker></map></markers>";
}

struct KeepingReader : ContentReader {
    void read(const ArchivePtr& archive, const ContentContext& context) override
    {
        kept = archive;
        cameraIndex = context.camera_index;
    }

    ArchivePtr kept;
    // Stays -1 until a read, so a value passed on in the context can be told from none.
    int cameraIndex = -1;
};

class Load : public Test {
protected:
    Load()
    {
        // The registry is shared by the whole process while a fixture is made for each test, so
        // the reader of this test has to be the one in force for version 2.0.
        ContentRegistry::instance().registerReader("2.0", reader_);
        makeDirectoryPackage(package_, {{"ar.xml", configurationWith("lua-handler")}});
    }

    /// As the shell does it. Gives the archive that reached the content reader.
    ArchivePtr load(const std::string& sourceName)
    {
        std::ifstream stream(sourceName, std::ios::binary);
        ContentContext context;
        context.sourceName = sourceName;
        packReaders_.readPackage(stream, context);
        // Empties the reader, so that the next load starts from null. A load that throws does not
        // get here, and whatever reached the reader stays in kept.
        return std::exchange(reader_->kept, nullptr);
    }

    ArchivePtr loadDirectory() { return load(package_.string() + ".:dir:"); }

    /// A certificate from an authority in another folder, made by the openssl arguments.
    std::string signWithNewAuthority(const std::vector<std::string>& arguments)
    {
        const TemporaryDirectory keys;
        // Without further arguments for a CA the new certificate is self-signed; with -CA and
        // -CAkey it is issued by that authority. The key is left unencrypted, so nothing asks for
        // a passphrase.
        std::vector<std::string> command = {"openssl", "req",     "-x509",         "-newkey", "rsa:2048",
                                            "-noenc",  "-keyout", keys / "ca.key", "-out",    keys / "ca.pem"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        run(command);
        // The signed certificate comes first and its issuer after it. Both are read before the key
        // folder is deleted on return.
        return sign({"--keys", keys.path()}) + readFile(keys / "ca.pem");
    }

    std::string sign(std::vector<std::string> options)
    {
        const TemporaryDirectory scratch;
        // Signing works on a copy that holds just package.xml, so the package under test keeps its
        // own certificate.
        fs::copy(package_ / "package.xml", scratch.path());
        options.push_back(scratch.path());
        makePackage(options);
        return readFile(scratch / "cert.pem");
    }

    // Must stay above package_, whose initializer uses it.
    TemporaryDirectory folder_;
    fs::path package_ = folder_ / "my.package";
    std::shared_ptr<KeepingReader> reader_ = std::make_shared<KeepingReader>();
    PackReaderRegistry packReaders_;
};

TEST_F(Load, GivesTheSameFilesFromEveryKindOfSource)
{
    static PackageFiles files; // The resource registry keeps pointing at them.
    files = contentOf(DirArchive(package_));
    // The upper-case extension has to be recognized as well.
    makeContainer(folder_ / "show.NQA", files);
    for (const auto& [name, bytes] : files)
        ResourceRegistrar(name.c_str(), bytes.data(), bytes.size());

    EXPECT_EQ(contentOf(*loadDirectory()), files);
    // The container and the resources below must load after the shutdown as the directory did
    // before it.
    CryptoFactory::shutdown();
    EXPECT_EQ(contentOf(*load(folder_ / "show.NQA")), files);
    EXPECT_EQ(contentOf(*load(".:res:")), files);
    // Resource names are compared as written: 'ar.xml' is there, './ar.xml' is not.
    EXPECT_THAT([] { ResArchive().loadFileToString("./ar.xml"); }, isRefusedWith("Resource './ar.xml' is not exist."));
}

TEST_F(Load, PackingSignsTheContainerAndNotTheDirectory)
{
    // The certificate is named in a folder that does not exist yet, by an attribute on a second
    // line with spaces around its equals sign.
    writeFile(package_ / "package.xml", "<package version='2.0'\n cert = 'keys/me.crt'/>");
    makePackage({package_, folder_ / "show.nqa"});
    EXPECT_TRUE(load(folder_ / "show.nqa")->hasFile("keys/me.crt"));
    EXPECT_FALSE(exists(package_ / "keys"));
}

TEST_F(Load, AcceptsACertificateInDerOrWithItsIntermediate)
{
    run({"openssl", "x509", "-in", package_ / "cert.pem", "-outform", "DER", "-out", folder_ / "der"});
    const fs::path keys = buildDir() / "keys";
    // The authority made here is itself issued by the one in the build folder, which is why its
    // signature is accepted when its certificate travels along.
    const std::string chain =
        signWithNewAuthority({"-subj", "/CN=Studio", "-CA", keys / "ca.pem", "-CAkey", keys / "ca.key"});

    for (const std::string& certificate : {readFile(folder_ / "der"), chain}) {
        writeFile(package_ / "cert.pem", certificate);
        EXPECT_TRUE(loadDirectory());
    }
}

TEST_F(Load, KeepsABadPackageFromTheContentReader)
{
    // Stands for a file that is taken away, as opposed to one with other contents.
    const std::optional<std::string> removed;
    // What a refusal says, and how the author mends it where a command does.
    const char* const signing = "; tools/make-package --author NAME DIRECTORY signs one with the keys of this viewer";
    const char* const resigning = "; remove 'cert.pem', and tools/make-package --author NAME DIRECTORY signs one";
    // Each case gives the file to spoil, its new bytes, a part of the refusal and the remedy it
    // names. The table is built while the package is still intact: sign() copies package.xml, and
    // one case cuts the good certificate after 300 bytes.
    const std::tuple<const char*, std::optional<std::string>, const char*, const char*> cases[] = {
        {"package.xml", removed, "no file 'package.xml'", ""},
        {"package.xml", "<package", "package.xml: Failed to parse XML: line 1: ", ""},
        {"package.xml", "<markers version='2.0' cert='cert.pem'/>", "Expected node `package'", ""},
        {"package.xml", "<package cert='cert.pem'/>", "`version' attribute", ""},
        {"package.xml", "<package version='3.0' cert='cert.pem'/>", "version '3.0' are not supported", ""},
        {"package.xml", "<package version='1.0' cert='cert.pem'/>", "version '1.0' are not supported", ""},
        {"package.xml", "<package version='2.0'/>",
         "names no certificate: give package.xml the attribute cert=\"cert.pem\"", signing},
        {"cert.pem", removed, "certificate 'cert.pem' is missing", signing},
        {"cert.pem", "", "certificate cannot be read", resigning},
        {"cert.pem", readFile(package_ / "cert.pem").substr(0, 300), "certificate cannot be read", resigning},
        {"cert.pem", sign({"--days", "-1"}), "expired", resigning},
        {"cert.pem", signWithNewAuthority({"-subj", "/CN=Development CA"}), "certificate is not valid", resigning},
        {"cert.pem", readFile(buildDir() / "keys/ca.pem"), "certificate is not valid", resigning},
        {"ar.xml", removed, "no file 'ar.xml'", ""},
        {"ar.xml", "<markers>\n<!-- a -- b -->", "ar.xml: Failed to parse XML: line 2: Double hyphen within comment",
         ""},
        {"ar.xml", configurationWith("native"),
         "Unsupported handler type 'native'; the type of a handler is 'lua-handler'", ""},
    };
    for (const auto& [name, bytes, message, remedy] : cases) {
        // Put back at the end of the turn, so that each case spoils one file of an otherwise good
        // package.
        const std::string good = readFile(package_ / name);
        fs::remove(package_ / name);
        if (bytes)
            writeFile(package_ / name, *bytes);
        EXPECT_THAT([&] { loadDirectory(); }, isRefusedWith(message));
        EXPECT_THAT([&] { loadDirectory(); }, isRefusedWith(remedy));
        EXPECT_FALSE(reader_->kept) << message;
        writeFile(package_ / name, good);
    }
}

TEST_F(Load, RefusesASourceThatItCannotOpen)
{
    const std::pair<std::string, const char*> cases[] = {
        {"show", "Format of the packet is not recognized"},
        {"show.ZIP", "Format 'zip' of the packet is not recognized"},
        {folder_ / "absent.nqa", "NQA: the container cannot be opened"},
        {folder_ / "absent.:dir:", "is not a directory"},
    };
    for (const auto& [source, message] : cases) {
        // The init-capture is needed because C++17 lambdas cannot capture a structured binding
        // directly.
        const auto attempt = [&, &source = source] { load(source); };
        EXPECT_THAT(attempt, isRefusedWith(message));
    }
}

TEST_F(Load, PreprocessesTheRequestFirst)
{
    packReaders_.setPreprocessor([](ContentContext& context) { context.camera_index = 3; });
    loadDirectory();
    EXPECT_EQ(reader_->cameraIndex, 3);

    // "show" would be refused for its format, so this message proves that the preprocessor ran
    // before the format was looked at.
    packReaders_.setPreprocessor([](ContentContext&) { throw Exception("no camera"); });
    EXPECT_THAT([&] { load("show"); }, isRefusedWith("no camera"));
}

} // namespace
