/*
 * Checks that models, pictures and fonts are read from a package's archive and not from the disk.
 * The fixture writes the same model twice, into the package with a texture 4 pixels wide and into
 * a folder on osgDB's search path with one 8 pixels wide, so a texture's width tells which copy a
 * read reached. Most tests read through the fixture's OsgReader; the others fill an archive
 * themselves, run a Lua script on the same folder or install a read callback in osgDB's options.
 * The search path belongs to the whole process, so each fixture adds its folder and takes it off
 * again.
 */
#include "Textures.h"
#include "packages/DirArchive.h"
#include "packages/InplaceArchive.h"
#include "packages/Resources.h"
#include "runtime/OsgReader.h"
#include "runtime/ReadArchiveFilesCallback.h"
#include "support/Files.h"
#include "support/Scripts.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/Texture2D>
#include <osgDB/FileUtils>
#include <osgDB/ReadFile>
#include <osgDB/Registry>
#include <osgDB/WriteFile>
#include <osgText/Font>

#include <gmock/gmock.h>

using namespace nqi;
using namespace test;
using namespace testing;
using LuaInterfaces::OsgReader;
namespace fs = std::filesystem;

namespace {

osg::ref_ptr<osg::Image> makeImage(int width, int height)
{
    osg::ref_ptr image = new osg::Image;
    image->allocateImage(width, height, 1, GL_RGB, GL_UNSIGNED_BYTE);
    std::fill_n(image->data(), image->getTotalSizeInBytes(), 200);
    return image;
}

/// A textured, coloured square that names its texture "skin.png", which lies beside it in the same folder.
void writeModel(const fs::path& folder, int textureWidth)
{
    fs::create_directories(folder);
    // A failed ASSERT_ leaves only this function, which must return void for that. As the
    // fixture's constructor calls it, gtest then skips the test's body.
    ASSERT_TRUE(osgDB::writeImageFile(*makeImage(textureWidth, 2), (folder / "skin.png").string()));

    osg::ref_ptr image = makeImage(textureWidth, 2);
    image->setFileName("skin.png");
    osg::ref_ptr geode = new osg::Geode;
    geode->addDrawable(osg::createTexturedQuadGeometry({}, {1, 0, 0}, {0, 1, 0}));
    osg::StateSet* state = geode->getOrCreateStateSet();
    state->setTextureAttributeAndModes(0, new osg::Texture2D(image));
    osg::ref_ptr material = new osg::Material;
    material->setDiffuse(osg::Material::FRONT_AND_BACK, {1, 0, 0, 1});
    state->setAttributeAndModes(material);
    // With this hint the model stores only the image's file name, not its pixels. Otherwise the
    // texture would load from the model itself and no test would see where it was looked up.
    const osg::ref_ptr options = new osgDB::Options("WriteImageHint=UseExternal");
    ASSERT_TRUE(osgDB::writeNodeFile(*geode, (folder / "square.osgt").string(), options));
}

class SceneFiles : public Test {
protected:
    SceneFiles()
    {
        writeModel(package_ / "models", 4);
        writeModel(disk_.path(), 8);
        osgDB::Registry::instance()->getDataFilePathList().push_back(disk_.path().string());
    }

    // Takes off the last entry, whichever it is, so a test that adds a path must remove it before
    // it ends. This runs before the members are destroyed, while the folder's object still exists.
    ~SceneFiles() override { osgDB::Registry::instance()->getDataFilePathList().pop_back(); }

    TemporaryDirectory package_;
    TemporaryDirectory disk_; ///< On the search path of the library, where a read from the disk would look.
    // Must be declared after package_, whose path it uses. The archive is made while the folder is
    // still empty; the constructor's body writes the models later.
    OsgReader reader_{new DirArchive(package_.path())};
};

TEST_F(SceneFiles, AModelFindsItsTextureInThePackage)
{
    const osg::ref_ptr node = reader_.readNodeFile("models/square.osgt");
    ASSERT_THAT(node, NotNull());
    ASSERT_THAT(textureOf(node), NotNull());
    EXPECT_EQ(textureOf(node)->s(), 4);
    // writeModel sets a material but no uniform, so the uniform must come from the read.
    EXPECT_THAT(node->getStateSet()->getUniform("nq_MaterialDiffuse"), NotNull());
}

TEST_F(SceneFiles, AModelNeverFindsItsTextureOnTheDisk)
{
    // Shows that plain osgDB does reach the disk's copy, so the nulls below are the reader's doing
    // and not a bad search path.
    ASSERT_THAT(textureOf(osgDB::readRefNodeFile("square.osgt")), NotNull()) << "the disk's model is not found there";
    fs::remove(package_ / "models/skin.png");
    const osg::ref_ptr node = reader_.readNodeFile("models/square.osgt");
    ASSERT_THAT(node, NotNull());
    EXPECT_THAT(textureOf(node), IsNull());
    EXPECT_THAT(reader_.readNodeFile("square.osgt"), IsNull());
    EXPECT_THAT(reader_.readImageFile("skin.png"), IsNull());
    // The same name is looked up twice: the reader's options hide the disk's file, the default
    // lookup finds it.
    EXPECT_THAT(osgDB::findDataFile("skin.png", reader_.getReadOptions()), IsEmpty());
    EXPECT_THAT(osgDB::findDataFile("skin.png"), Not(IsEmpty()));
}

/// A model written on Windows may name its texture with back slashes between folders.
TEST_F(SceneFiles, AModelFindsATextureNamedWithBackSlashes)
{
    std::string model = readFile(package_ / "models/square.osgt");
    const std::size_t at = model.find("\"skin.png\"");
    ASSERT_NE(at, std::string::npos);
    // The 10 characters are the name with its quotes. The file receives two back slashes, which
    // its text format reads as one, so the name becomes maps\skin.png, relative to the model's
    // folder.
    model.replace(at, 10, "\"maps\\\\skin.png\"");
    writeFile(package_ / "models/windows.osgt", model);
    fs::create_directories(package_ / "models/maps");
    fs::rename(package_ / "models/skin.png", package_ / "models/maps/skin.png");
    const osg::ref_ptr node = reader_.readNodeFile("models/windows.osgt");
    ASSERT_THAT(node, NotNull());
    ASSERT_THAT(textureOf(node), NotNull());
    EXPECT_EQ(textureOf(node)->s(), 4);
}

TEST_F(SceneFiles, NamesLoseOneRootPrefix)
{
    // A drive with its slash, or a single leading slash, is cut once: "//twice" keeps its second
    // slash. "C:/" stays whole, as nothing would be left of it.
    const std::pair<const char*, const char*> names[] = {{"C:/tex/a.png", "tex/a.png"},
                                                         {"C:\\tex\\a.png", "tex\\a.png"},
                                                         {"/models/a.osgt", "models/a.osgt"},
                                                         {"models/a.osgt", "models/a.osgt"},
                                                         {"C:/", "C:/"},
                                                         {"//twice", "/twice"},
                                                         {"", ""}};
    for (const auto& [name, stripped] : names)
        EXPECT_EQ(LuaInterfaces::stripRootPrefix(name), stripped) << name;
    EXPECT_THAT(reader_.readImageFile("C:/models/skin.png"), NotNull());
    EXPECT_THAT(reader_.readNodeFile("/models/square.osgt"), NotNull());
}

/// A picture of the package whose header claims more pixels than a picture may have is refused before it is decoded:
/// a JPEG of a few hundred bytes that claimed 15000 by 15000 pixels took 0.7 GB.
TEST_F(SceneFiles, PicturesThatClaimTooManyPixelsAreRefusedUndecoded)
{
    // The side is written as both height and width, so the JPEG claims 8193 * 8193 = 67,125,249
    // pixels, though each file holds 8 by 8.
    const std::pair<const char*, int> pictures[] = {{"jpg", 8193}, {"png", 30000}};
    for (const auto& [extension, side] : pictures) {
        SCOPED_TRACE(extension);
        const std::string file = package_ / (std::string("models/claims.") + extension);
        ASSERT_TRUE(osgDB::writeImageFile(*makeImage(8, 8), file));
        std::string bytes = readFile(file);
        // The size fields, big-endian: the frame header's height and width, or the header chunk's width and height.
        const std::size_t at = extension == std::string("jpg") ? bytes.find("\xFF\xC0") + 5 : 16;
        // In a JPEG the marker (2 bytes), length (2) and precision (1) precede the height, hence
        // 5; in a PNG the signature (8), chunk length (4) and type (4) precede the width, hence
        // 16.
        const int width = extension == std::string("jpg") ? 2 : 4;
        // The highest byte goes first: 8193 is 0x2001, so a JPEG field becomes 20 01; 30000 is
        // 0x7530, so a PNG field becomes 00 00 75 30.
        for (const std::size_t field : {at, at + width})
            for (int i = 0; i < width; ++i)
                bytes[field + i] = static_cast<char>(side >> (8 * (width - 1 - i)));
        writeFile(file, bytes);
        EXPECT_THAT(reader_.readImageFile(std::string("models/claims.") + extension), IsNull());
    }
    // An ordinary picture still loads, so the nulls above are not a refusal of every picture.
    EXPECT_THAT(reader_.readImageFile("models/skin.png"), NotNull());
}

TEST_F(SceneFiles, CopiesOfAReaderShareItsOptions)
{
    const OsgReader copy = reader_;
    EXPECT_EQ(copy.getReadOptions(), reader_.getReadOptions());
    osg::ref_ptr<osgDB::Options> own = new osgDB::Options;
    EXPECT_EQ(OsgReader(new InplaceArchive, own).getReadOptions(), own);
}

TEST_F(SceneFiles, FontsAreReadWhateverTheirName)
{
    const boost::intrusive_ptr archive = new InplaceArchive;
    // osgDB usually picks a plugin by the file's extension, and this name has none. The test needs
    // the font installed at this path.
    archive->addNewFile(readFile("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"), "fonts/sans");
    EXPECT_THAT(OsgReader(archive).readFontFile("/fonts/sans"), NotNull());
    EXPECT_THAT(OsgReader(archive).readFontFile("fonts/absent"), IsNull());
}

TEST_F(SceneFiles, ScriptsReadNodesAndObjectsOfThePackage)
{
    const auto vm = packageVM(
        NQILuaContext(new DirArchive(package_.path()), nullptr, -1, nullptr, BasicLuaContext::PACKAGE_SCRIPT));
    // The match keeps the text before the first colon, the type's name. Absent files, and a
    // picture read as a node, must give nil.
    run(*vm, R"(
        local node = osgReader:readNodeFile("models/square.osgt")
        assert(tostring(node):match("^[^:]*") == "osg.Node" and node:asGeode():getNumDrawables() == 1)
        assert(osgReader:readObjectFile("models/square.osgt"))
        assert(osgReader:readNodeFile("models/absent.osgt") == nil)
        assert(osgReader:readNodeFile("models/skin.png") == nil)
        local image = osgReader:readImageFile("C:/models/skin.png")
        assert(tostring(image):match("^[^:]*") == "osg.Image" and image:width() == 4)
        assert(osgReader:readImageFile("models/absent.png") == nil)
        assert(osgReader:readHeightFieldFile("models/absent.png") == nil)
        assert(osgReader:readShaderFile("models/absent.vert") == nil)
        assert(osgReader:getReadOptions() == osgReader:getReadOptions())
        assert(osgReader:readFontFile("fonts/absent") == nil)
    )");
}

TEST_F(SceneFiles, TheProgramsOwnFilesServeReadsToo)
{
    // The registrar gets a bare pointer and a size, so static storage keeps the bytes alive after
    // the test.
    static const std::string picture = readFile(package_ / "models/skin.png");
    // This temporary is gone at the end of the statement, yet the read below must still find the
    // entry.
    ResourceRegistrar("images/compiled-in.png", picture.data(), picture.size());
    const osg::ref_ptr options = new osgDB::Options;
    options->setReadFileCallback(new ReadResFilesCallback);
    const osg::ref_ptr image = osgDB::readRefImageFile("images/compiled-in.png", options);
    ASSERT_THAT(image, NotNull());
    EXPECT_EQ(image->s(), 4);
    EXPECT_THAT(osgDB::readRefImageFile("skin.png", options), IsNull());
}

} // namespace
