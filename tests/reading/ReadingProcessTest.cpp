#include "reading/FontProduct.h"
#include "reading/ReadingProcess.h"
#include "support/Files.h"
#include "support/HostileFiles.h"

#include <osgText/Font>

#include <gmock/gmock.h>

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
