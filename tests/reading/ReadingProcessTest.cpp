#include "foundation/Logger.h"
#include "reading/FontProduct.h"
#include "reading/ReadingProcess.h"
#include "support/Files.h"
#include "support/HostileFiles.h"
#include "support/Wait.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Texture2D>
#include <osgDB/WriteFile>
#include <osgText/Font>

#include <gmock/gmock.h>

#include <atomic>
#include <cstring>
#include <sstream>

using namespace nqi::reading;
using namespace testing;

namespace {

const char* const sansFile = "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf";

/// A reader that never ends, and writes as it goes, is ended by the limits of its process, whatever screens the file
/// before it: its read is a refusal that says why.
TEST(ReadingProcess, EndsAReaderThatReadsOnAtTheEndOfItsStream)
{
    const ReadingProcess::Outcome outcome =
        ReadingProcess::read(Wanted::Node, "spins.osgt", test::modelOfATextThatNeverCloses(), {}, {});
    EXPECT_THAT(outcome.object, IsNull());
    EXPECT_THAT(outcome.refusal, AnyOf(HasSubstr("s of work that a read may take"),
                                       HasSubstr("s that a read may take")));
}

/// A square in ".osgt" whose texture is the file of that name.
std::string texturedSquare(const std::string& texture)
{
    osg::ref_ptr image = new osg::Image;
    image->allocateImage(2, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    image->setFileName(texture);
    osg::ref_ptr geode = new osg::Geode;
    geode->addDrawable(osg::createTexturedQuadGeometry({}, {1, 0, 0}, {0, 1, 0}));
    geode->getOrCreateStateSet()->setTextureAttributeAndModes(0, new osg::Texture2D(image));
    test::TemporaryDirectory folder;
    const std::string file = (folder.path() / "square.osgt").string();
    const osg::ref_ptr options = new osgDB::Options("WriteImageHint=UseExternal");
    EXPECT_TRUE(osgDB::writeNodeFile(*geode, file, options));
    return test::readFile(file);
}

/// The bytes are screened while the process reads them: it asks for the files that they name before the screen is
/// done. What the read records is written once the screen has let the bytes through, and only then is its product
/// taken; where the screen refuses them, its reason is the read's, and nothing else that the read said is written.
TEST(ReadingProcess, ReadsWhileItsBytesAreScreenedAndTakesNothingBeforeTheScreenLetsThemThrough)
{
    const std::string model = texturedSquare("skin.png");
    const auto& log = NQ::Logger::Registry::category("test.ReadingProcess");
    for (const bool refused : {true, false}) {
        const char* const what = refused ? "refused" : "let through";
        SCOPED_TRACE(what);
        std::atomic<bool> asked = false;
        const FileSource files = [&](const std::string& name, Wanted, const std::vector<std::string>&) {
            log.warn() << "asked for " << name << " in the read " << what; // Not a repeat of the other case's.
            asked = true;
            return std::optional<NamedFile>();
        };
        const ReadingProcess::Screen screen = [&] {
            EXPECT_TRUE(test::waitUntil([&] { return asked.load(); })) << "the process reads only once screened";
            return refused ? std::string("the screen refuses it") : std::string();
        };
        internal::CaptureStderr();
        const ReadingProcess::Outcome outcome =
            ReadingProcess::read(Wanted::Node, "square.osgt", model, files, {}, screen);
        const std::string records = internal::GetCapturedStderr();
        EXPECT_TRUE(asked);
        if (refused) {
            EXPECT_THAT(outcome.object, IsNull());
            EXPECT_EQ(outcome.refusal, "the screen refuses it");
            EXPECT_THAT(records, Not(HasSubstr("asked for")));
        } else {
            EXPECT_THAT(outcome.object, NotNull()) << outcome.refusal;
            EXPECT_THAT(records, HasSubstr("asked for skin.png"));
        }
    }
}

std::string sansProduct()
{
    const std::string bytes = test::readFile(sansFile);
    std::istringstream stream(bytes);
    const osg::ref_ptr font = osgText::readRefFontStream(stream);
    EXPECT_THAT(font, NotNull());
    return font ? writeFontProduct(bytes, *font, ProductFont::firstResolution) : std::string();
}

std::string withNumber(std::string product, std::size_t at, std::uint32_t value)
{
    std::memcpy(product.data() + at, &value, sizeof value);
    return product;
}

/// What a reading process hands back for a font is checked like any product: the glyphs' sizes, kinds and bytes.
TEST(ReadingProcess, RefusesTheGlyphsOfAFontThatBreakTheirBounds)
{
    const std::string good = sansProduct();
    ASSERT_GT(good.size(), 100u);
    const auto never = [](const osgText::FontResolution&) -> std::string { throw std::runtime_error("not asked"); };
    const osg::ref_ptr font = makeProductFont("sans.ttf", good, never);
    const osgText::Glyph* glyph = font->getGlyph(ProductFont::firstResolution, 'A');
    ASSERT_THAT(glyph, NotNull());
    EXPECT_GT(glyph->s() * glyph->t(), 0);

    // The header: the resolution (8 bytes), what is known of its vertical layout (10), whether it has a glyph for the
    // characters that it lacks (1), then that glyph: 8 metrics, its size across, up and deep, and its pixels' kinds.
    ASSERT_EQ(good[18], 1) << "the font has a glyph for the characters that it lacks";
    constexpr std::size_t glyph0 = 19, size = glyph0 + 32;
    const std::pair<const char*, std::string> damages[] = {
        {"cut in its header", good.substr(0, 12)},
        {"cut in its glyphs", good.substr(0, good.size() / 2)},
        {"cut in its kerning", good.substr(0, good.size() - 3)},
        {"bytes after it", good + "x"},
        {"another resolution", withNumber(good, 0, 64)},
        {"a metric that is no number", withNumber(good, glyph0, 0x7fc00000)},
        {"a glyph wider than any", withNumber(good, size, 4000)},
        {"a glyph of other bytes than its size", withNumber(good, size, 100)},
        {"a glyph of two layers", withNumber(good, size + 8, 2)},
        {"pixels of an unknown kind", withNumber(good, size + 16, 0x1234)},
        {"pixels of floats", withNumber(good, size + 20, 0x1406)},
    };
    for (const auto& [what, product] : damages) {
        SCOPED_TRACE(what);
        EXPECT_THROW(makeProductFont("sans.ttf", product, never), std::runtime_error);
    }
}

} // namespace
