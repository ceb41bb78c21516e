/*
 * Packs a font's glyph pictures, metrics and kerning at one resolution into a string of bytes, and
 * serves texts from such products. writeFontProduct lists the characters with FreeType and takes
 * the glyphs from an osgText font; readGlyphSet reads the same fields in the same order and throws
 * Malformed on values out of bounds, so the two must change together. ProductFont keeps one
 * GlyphSet per resolution: the first is read in the constructor, others through its callback when
 * a text asks for them. Its osgText glyphs are made on first use and kept. One mutex guards the
 * sets, as lookups also fill them.
 */
#include "reading/FontProduct.h"

#include "foundation/Logger.h"
#include "reading/Wire.h"

#include <osgText/Glyph>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>

namespace nqi::reading {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.ProductFont");

/// The largest metric or kerning that a product may give, in the font's units: far beyond any glyph.
constexpr float maxMetric = 1e6f;
/// The largest side of a glyph's picture: its resolution, and room for the outline of a wide glyph.
constexpr int maxGlyphSide = 4 * static_cast<int>(FontLimits::maxResolution);

using FacePtr = std::unique_ptr<FT_FaceRec_, FT_Error (*)(FT_Face)>;
using LibraryPtr = std::unique_ptr<FT_LibraryRec_, FT_Error (*)(FT_Library)>;

/// The characters that the font maps, in their order: those of its Unicode map, or else of its first map.
std::vector<unsigned int> mappedCharacters(std::string_view bytes)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        throw std::runtime_error("the font library does not start");
    // Declared before the face's owner, so that it is destroyed after it: FT_Done_FreeType also
    // frees the faces still open, and a later FT_Done_Face would touch freed memory.
    const LibraryPtr libraryOwner(library, FT_Done_FreeType);
    FT_Face face = nullptr;
    // FreeType reads the font in place, so the bytes must outlive the face; both are needed only
    // within this call.
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), 0, &face) != 0)
        throw std::runtime_error("it is no font that the font library opens");
    const FacePtr faceOwner(face, FT_Done_Face);
    // FreeType selects a Unicode map by itself on opening, so a null charmap means that it found
    // none.
    if (!face->charmap && face->num_charmaps > 0)
        FT_Set_Charmap(face, face->charmaps[0]);
    std::vector<unsigned int> codes;
    FT_UInt index = 0;
    // An index of 0 marks the end of the map. A font without any map gives an empty list.
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index)) {
        if (codes.size() == FontLimits::maxCharacters)
            throw std::runtime_error("the font maps more than the " + std::to_string(FontLimits::maxCharacters) +
                                     " characters that a package's font may have");
        // Keeps the codes strictly ascending, which the binary search in writeFontProduct needs
        // and readGlyphSet demands.
        if (codes.empty() || code > codes.back())
            codes.push_back(static_cast<unsigned int>(code));
    }
    return codes;
}

// A glyph as plain values, before any osgText object exists. The pixels are a copy, so the
// product's bytes may go once it is read.
struct GlyphData {
    float width = 0, height = 0;
    osg::Vec2 horizontalBearing;
    float horizontalAdvance = 0;
    osg::Vec2 verticalBearing;
    float verticalAdvance = 0;
    int s = 0, t = 0, r = 0;
    GLint internalFormat = 0;
    GLenum pixelFormat = 0, dataType = 0;
    unsigned int packing = 1;
    std::string pixels;
};

// The field order is the format, and readGlyph must follow it. The caller passes the same running
// total for all glyphs of a font, so the limit holds for their sum.
void writeGlyph(WireWriter& out, const osgText::Glyph& glyph, std::uint64_t& bytes)
{
    for (const float value : {glyph.getWidth(), glyph.getHeight(), glyph.getHorizontalBearing().x(),
                              glyph.getHorizontalBearing().y(), glyph.getHorizontalAdvance(),
                              glyph.getVerticalBearing().x(), glyph.getVerticalBearing().y(),
                              glyph.getVerticalAdvance()})
        out.number(value);
    out.number<std::int32_t>(glyph.s());
    out.number<std::int32_t>(glyph.t());
    out.number<std::int32_t>(glyph.r());
    out.number<std::int32_t>(glyph.getInternalTextureFormat());
    out.number<std::uint32_t>(glyph.getPixelFormat());
    out.number<std::uint32_t>(glyph.getDataType());
    out.number<std::uint32_t>(glyph.getPacking());
    const std::size_t size = glyph.data() ? glyph.getTotalSizeInBytes() : 0;
    // Adds to the total before the pixels are copied, so an oversized font stops without growing
    // the output further.
    if ((bytes += size) > FontLimits::maxGlyphBytes)
        throw std::runtime_error("the font's glyphs take more than the " +
                                 std::to_string(FontLimits::maxGlyphBytes >> 20) + " MiB that a font may take");
    out.text(std::string_view(reinterpret_cast<const char*>(glyph.data()), size));
}

float metric(WireReader& in)
{
    const auto value = in.number<float>();
    // NaN needs the test of its own, as it compares false with the limit.
    if (!std::isfinite(value) || std::abs(value) > maxMetric)
        throw Malformed("a glyph's metric is " + std::to_string(value));
    return value;
}

bool knownPixels(GLenum format, GLenum type)
{
    const GLenum formats[] = {GL_ALPHA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RED, GL_RG, GL_RGB, GL_RGBA};
    return type == GL_UNSIGNED_BYTE && std::find(std::begin(formats), std::end(formats), format) != std::end(formats);
}

// Checks in steps that build on each other: first the sides, then the kind of pixels, then the
// byte count that follows from both. The total is shared by the whole font, as in writeGlyph.
GlyphData readGlyph(WireReader& in, std::uint64_t& bytes)
{
    GlyphData glyph;
    glyph.width = metric(in);
    glyph.height = metric(in);
    glyph.horizontalBearing.x() = metric(in);
    glyph.horizontalBearing.y() = metric(in);
    glyph.horizontalAdvance = metric(in);
    glyph.verticalBearing.x() = metric(in);
    glyph.verticalBearing.y() = metric(in);
    glyph.verticalAdvance = metric(in);
    glyph.s = in.number<std::int32_t>();
    glyph.t = in.number<std::int32_t>();
    glyph.r = in.number<std::int32_t>();
    glyph.internalFormat = in.number<std::int32_t>();
    glyph.pixelFormat = in.number<std::uint32_t>();
    glyph.dataType = in.number<std::uint32_t>();
    glyph.packing = in.number<std::uint32_t>();
    glyph.pixels = std::string(in.text());
    // Comes before the sides are multiplied below. A depth of 0 or 1 means that a glyph is a flat
    // picture or none.
    if (glyph.s < 0 || glyph.t < 0 || glyph.r < 0 || glyph.r > 1 || glyph.s > maxGlyphSide || glyph.t > maxGlyphSide)
        throw Malformed("a glyph of " + std::to_string(glyph.s) + " by " + std::to_string(glyph.t) + " by " +
                        std::to_string(glyph.r) + " pixels");
    // A glyph without pixels, such as a space's, still has their kind.
    const bool none = glyph.pixels.empty() && glyph.pixelFormat == 0 && glyph.dataType == 0;
    // The row alignments that OpenGL knows; a row is padded to a multiple of its packing.
    const unsigned int packings[] = {1, 2, 4, 8};
    if (!none && (!knownPixels(glyph.pixelFormat, glyph.dataType) ||
                  std::find(std::begin(packings), std::end(packings), glyph.packing) == std::end(packings)))
        throw Malformed("a glyph's pixels are of an unknown kind");
    if (glyph.pixels.empty() && glyph.s * glyph.t * glyph.r != 0)
        throw Malformed("a glyph of " + std::to_string(glyph.s) + " by " + std::to_string(glyph.t) +
                        " pixels has none");
    if (glyph.pixels.empty())
        return glyph;
    // The size must match exactly, because the image later reads as many bytes as its sides and
    // packing call for. A GL_ALPHA picture of 5 by 3 with packing 4 has rows of 8 bytes, so it
    // must bring 24.
    if (glyph.pixels.size() != osg::Image::computeImageSizeInBytes(glyph.s, glyph.t, glyph.r, glyph.pixelFormat,
                                                                   glyph.dataType, glyph.packing))
        throw Malformed("a glyph's pixels take other bytes than its size");
    if ((bytes += glyph.pixels.size()) > FontLimits::maxGlyphBytes)
        throw Malformed("a font's glyphs take more than their budget");
    return glyph;
}

using KerningKey = std::tuple<unsigned int, unsigned int, int>;

// The writer asks for these kinds, and the reader's limit on pairs counts them; a new kind must
// also be let through in readGlyphSet.
constexpr osgText::KerningType kerningTypes[] = {osgText::KERNING_DEFAULT, osgText::KERNING_UNFITTED};

} // namespace

// All that is known of a font at one resolution. The missing glyph stands in for characters that
// the font lacks. The map of made glyphs holds a reference to each, which keeps the plain pointers
// from getGlyph valid.
struct GlyphSet {
    osgText::FontResolution resolution;
    bool vertical = false;
    bool verticalSize = false;
    float ascender = 0, descender = 0;
    std::map<unsigned int, GlyphData> glyphs;
    std::optional<GlyphData> missing;
    std::map<KerningKey, osg::Vec2> kerning;
    std::map<unsigned int, osg::ref_ptr<osgText::Glyph>> made; ///< The glyphs handed to texts, made as they ask.
};

namespace {

GlyphSet readGlyphSet(std::string_view product, const osgText::FontResolution& asked)
{
    WireReader in(product);
    GlyphSet set;
    set.resolution.first = in.number<std::uint32_t>();
    set.resolution.second = in.number<std::uint32_t>();
    // The set is filed under the resolution asked for, so a product of another one would be served
    // under the wrong key.
    if (set.resolution != asked)
        throw Malformed("a font's glyphs are of another resolution than asked");
    set.vertical = in.number<std::uint8_t>() != 0;
    set.verticalSize = in.number<std::uint8_t>() != 0;
    set.ascender = metric(in);
    set.descender = metric(in);
    std::uint64_t bytes = 0;
    if (in.number<std::uint8_t>() != 0)
        set.missing = readGlyph(in, bytes);
    const std::uint64_t count = in.count(4);
    if (count > FontLimits::maxCharacters)
        throw Malformed("a font of " + std::to_string(count) + " characters");
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto code = in.number<std::uint32_t>();
        // Strict order rules out duplicates and makes the hint at the map's end right for each
        // insertion.
        if (!set.glyphs.empty() && code <= set.glyphs.rbegin()->first)
            throw Malformed("a font's characters are not in their order");
        set.glyphs.emplace_hint(set.glyphs.end(), code, readGlyph(in, bytes));
    }
    const std::uint64_t pairs = in.count(9);
    // The most that writeFontProduct can write: each pair of the kerned characters, once per kind.
    if (pairs > FontLimits::kernedCharacters * FontLimits::kernedCharacters * std::size(kerningTypes))
        throw Malformed("a font of " + std::to_string(pairs) + " kerning pairs");
    for (std::uint64_t i = 0; i < pairs; ++i) {
        const auto left = in.number<std::uint32_t>();
        const auto right = in.number<std::uint32_t>();
        const auto type = in.number<std::uint8_t>();
        if (type != osgText::KERNING_DEFAULT && type != osgText::KERNING_UNFITTED)
            throw Malformed("a kerning of an unknown kind");
        const float x = metric(in);
        const float y = metric(in);
        set.kerning[{left, right, type}] = osg::Vec2(x, y);
    }
    // Bytes left over mean that writer and reader disagree on the format.
    if (in.remaining() != 0)
        throw Malformed("a font's product holds bytes after its glyphs");
    return set;
}

osg::ref_ptr<osgText::Glyph> makeGlyph(osgText::Font* font, unsigned int code, const GlyphData& data,
                                       const osgText::FontResolution& resolution)
{
    osg::ref_ptr glyph = new osgText::Glyph(font, code);
    glyph->setFontResolution(resolution);
    glyph->setWidth(data.width);
    glyph->setHeight(data.height);
    glyph->setHorizontalBearing(data.horizontalBearing);
    glyph->setHorizontalAdvance(data.horizontalAdvance);
    glyph->setVerticalBearing(data.verticalBearing);
    glyph->setVerticalAdvance(data.verticalAdvance);
    unsigned char* pixels = nullptr;
    if (!data.pixels.empty()) {
        // USE_NEW_DELETE hands the buffer to the image, which frees it with delete[], so it has to
        // be a new array and not the string's own memory.
        pixels = new unsigned char[data.pixels.size()];
        std::copy(data.pixels.begin(), data.pixels.end(), pixels);
    }
    glyph->setImage(data.s, data.t, data.r, data.internalFormat, data.pixelFormat, data.dataType, pixels,
                    osg::Image::USE_NEW_DELETE, static_cast<int>(data.packing));
    return glyph;
}

} // namespace

// The bytes and the font must be the same font: the characters come from the bytes, their glyphs
// from the font. A character for which the font gives no glyph is left out.
std::string writeFontProduct(std::string_view bytes, osgText::Font& font, const osgText::FontResolution& resolution)
{
    const std::vector<unsigned int> codes = mappedCharacters(bytes);
    WireWriter out;
    out.number<std::uint32_t>(resolution.first);
    out.number<std::uint32_t>(resolution.second);
    std::uint64_t glyphBytes = 0;
    // Glyphs go to a writer of their own because their count stands before them and is known only
    // after the loop.
    WireWriter glyphs;
    std::uint64_t count = 0;
    for (const unsigned int code : codes) {
        const osgText::Glyph* glyph = font.getGlyph(resolution, code);
        if (!glyph)
            continue;
        ++count;
        glyphs.number<std::uint32_t>(code);
        writeGlyph(glyphs, *glyph, glyphBytes);
    }
    // The first character that the map lacks stands for all that it lacks.
    unsigned int lacking = 1;
    // With 1, 2 and 32 mapped, this stops at 3. The codes are finite and sorted, so the search
    // ends.
    while (std::binary_search(codes.begin(), codes.end(), lacking))
        ++lacking;
    const osgText::Glyph* missing = font.getGlyph(resolution, lacking);

    float ascender = 0, descender = 0;
    const bool verticalSize = font.getVerticalSize(ascender, descender);
    out.number<std::uint8_t>(font.hasVertical());
    out.number<std::uint8_t>(verticalSize);
    // Without a vertical size both numbers are written as 0, whatever the call left in them.
    out.number(verticalSize ? ascender : 0.0f);
    out.number(verticalSize ? descender : 0.0f);
    out.number<std::uint8_t>(missing != nullptr);
    if (missing)
        writeGlyph(out, *missing, glyphBytes);
    out.number<std::uint64_t>(count);
    out.raw(glyphs.bytes().data(), glyphs.size());

    // Each pair is asked for, so the work grows with the square: 100 characters make 100 × 100 × 2
    // = 20,000 calls. The limit takes the lowest codes.
    const std::size_t kerned = std::min(codes.size(), FontLimits::kernedCharacters);
    WireWriter kerning;
    std::uint64_t pairs = 0;
    // Pairs with zero kerning are not written; ProductFont::getKerning gives zero for a pair that
    // it does not find.
    for (const osgText::KerningType type : kerningTypes)
        for (std::size_t left = 0; left < kerned; ++left)
            for (std::size_t right = 0; right < kerned; ++right)
                if (const osg::Vec2 value = font.getKerning(resolution, codes[left], codes[right], type);
                    value != osg::Vec2()) {
                    kerning.number<std::uint32_t>(codes[left]);
                    kerning.number<std::uint32_t>(codes[right]);
                    kerning.number<std::uint8_t>(type);
                    kerning.number(value.x());
                    kerning.number(value.y());
                    ++pairs;
                }
    out.number<std::uint64_t>(pairs);
    out.raw(kerning.bytes().data(), kerning.size());
    return std::move(out.bytes());
}

// Reads the first product at once, so a malformed one throws here. From then on a set at
// firstResolution exists, which hasVertical, getVerticalSize and the search for the nearest set
// rely on.
ProductFont::ProductFont(std::string name, std::string_view firstProduct, Read read)
    : name_(std::move(name)), read_(std::move(read))
{
    sets_.emplace(firstResolution, std::make_unique<GlyphSet>(readGlyphSet(firstProduct, firstResolution)));
}

// Defined here because GlyphSet is complete here, as the unique_ptr that deletes it requires.
ProductFont::~ProductFont() = default;

// The caller must hold the mutex. The choice for each resolution asked is remembered, also after a
// failed read, so the same request neither reads nor warns again. The reference stays good while
// sets are added, since each set has its own allocation.
const GlyphSet& ProductFont::glyphsAt(const osgText::FontResolution& asked)
{
    if (const auto served = servedAs_.find(asked); served != servedAs_.end())
        return *sets_.at(served->second);
    // A side of 0 becomes 1, and one above the limit becomes the limit.
    const osgText::FontResolution wanted{std::clamp(asked.first, 1u, FontLimits::maxResolution),
                                         std::clamp(asked.second, 1u, FontLimits::maxResolution)};
    if (!sets_.contains(wanted) && sets_.size() < FontLimits::maxResolutions) {
        try {
            // The product is read in full before the set is added, so a throw leaves the sets as
            // they were.
            sets_.emplace(wanted, std::make_unique<GlyphSet>(readGlyphSet(read_(wanted), wanted)));
        } catch (const std::exception& error) {
            logger.warn() << "The font '" << name_ << "' cannot be drawn at " << wanted.first << " by "
                          << wanted.second << " (" << error.what()
                          << "): its texts are drawn at the nearest resolution that it has";
        }
    }
    // The sides are unsigned, so they are widened to signed before subtracting. For 40 by 40, a
    // set of 32 by 32 is 16 away and one of 64 by 64 is 48 away, so the first is taken.
    const auto distance = [&](const osgText::FontResolution& resolution) {
        return std::abs(static_cast<long>(resolution.first) - static_cast<long>(wanted.first)) +
               std::abs(static_cast<long>(resolution.second) - static_cast<long>(wanted.second));
    };
    // A set read just now is at distance 0 and wins. On a tie the set met first stays.
    auto nearest = sets_.begin();
    for (auto set = sets_.begin(); set != sets_.end(); ++set)
        if (distance(set->first) < distance(nearest->first))
            nearest = set;
    servedAs_[asked] = nearest->first;
    return *nearest->second;
}

osgText::Glyph* ProductFont::getGlyph(const osgText::FontResolution& resolution, unsigned int code)
{
    const std::lock_guard lock(mutex_);
    // The set is changed below, when a new glyph is kept in it; the lock makes that possible from
    // several threads.
    auto& set = const_cast<GlyphSet&>(glyphsAt(resolution));
    if (const auto made = set.made.find(code); made != set.made.end())
        return made->second.get();
    const auto found = set.glyphs.find(code);
    // A character that the set lacks gets a glyph of its own code, made from the missing one;
    // without that the result is null.
    const GlyphData* data = found != set.glyphs.end() ? &found->second : set.missing ? &*set.missing : nullptr;
    if (!data)
        return nullptr;
    // The glyph carries the resolution of the set, not the one asked for, because its picture and
    // metrics were made at that one.
    return set.made.emplace(code, makeGlyph(_facade, code, *data, set.resolution)).first->second.get();
}

osgText::Glyph3D* ProductFont::getGlyph3D(const osgText::FontResolution&, unsigned int)
{
    // Glyphs cross as pictures; a font of a package has no outlines to extrude.
    return nullptr;
}

// Uses the set that getGlyph serves for the same resolution, so kerning and pictures fit together.
osg::Vec2 ProductFont::getKerning(const osgText::FontResolution& resolution, unsigned int left, unsigned int right,
                                  osgText::KerningType type)
{
    const std::lock_guard lock(mutex_);
    const GlyphSet& set = glyphsAt(resolution);
    const auto found = set.kerning.find({left, right, type});
    return found != set.kerning.end() ? found->second : osg::Vec2();
}

// The call names no resolution, so the first set answers for the whole font.
bool ProductFont::hasVertical() const
{
    const std::lock_guard lock(mutex_);
    return sets_.at(firstResolution)->vertical;
}

// Both outputs are written even when the result is false.
bool ProductFont::getVerticalSize(float& ascender, float& descender) const
{
    const std::lock_guard lock(mutex_);
    const GlyphSet& set = *sets_.at(firstResolution);
    ascender = set.ascender;
    descender = set.descender;
    return set.verticalSize;
}

osg::ref_ptr<osgText::Font> makeProductFont(std::string name, std::string_view firstProduct, ProductFont::Read read)
{
    // The name is copied, not moved, because setName needs it afterwards. The font holds the
    // implementation by reference count and so owns it.
    osg::ref_ptr font = new osgText::Font(new ProductFont(name, firstProduct, std::move(read)));
    font->setName(name);
    return font;
}

} // namespace nqi::reading
