#pragma once

#include <osg/ref_ptr>
#include <osgText/Font>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nqi::reading {

/// What the glyphs of one font may take. A font beyond them is refused.
struct FontLimits {
    /// The characters of its character map.
    static constexpr std::size_t maxCharacters = 8192;
    /// The bytes of the glyphs' pictures at one resolution.
    static constexpr std::uint64_t maxGlyphBytes = std::uint64_t{64} << 20;
    /// The largest resolution drawn, across and up; a text that asks for more is drawn at this one.
    static constexpr unsigned int maxResolution = 256;
    /// The resolutions of one font; a text that asks for yet another is drawn at the nearest of those it has.
    static constexpr std::size_t maxResolutions = 8;
    /// Kerning is taken for the pairs of the first this many characters of the map.
    static constexpr std::size_t kernedCharacters = 256;
};

/// The product of a font read at one resolution: the glyph of every character that its character map holds, with its
/// metrics, the glyph that it draws for the characters that it lacks, and the kerning of the first characters. Made
/// in the reading process, from the font that the library's font reader opened; throws std::runtime_error for a font
/// beyond FontLimits.
std::string writeFontProduct(std::string_view bytes, osgText::Font& font, const osgText::FontResolution& resolution);

/// The glyphs of one resolution, as a product describes them.
struct GlyphSet;

/// A font whose glyphs were drawn in the reading process and crossed as products: it serves them to the text library
/// and runs no font parser on the font's bytes. Each resolution that a text asks for is read once, by `read`, which
/// throws std::runtime_error where the reading process refuses it; the text is then drawn at the nearest resolution
/// that the font has. Any thread may call.
class ProductFont : public osgText::Font::FontImplementation {
public:
    /// Reads the product of a resolution in the reading process.
    using Read = std::function<std::string(const osgText::FontResolution&)>;

    /// The resolution read first, which every text asks for unless told otherwise.
    static constexpr osgText::FontResolution firstResolution{32, 32};

    /// Takes the product of firstResolution, and throws Malformed or std::runtime_error where it is not to be taken.
    ProductFont(std::string name, std::string_view firstProduct, Read read);

    std::string getFileName() const override { return name_; }
    bool supportsMultipleFontResolutions() const override { return true; }
    osgText::Glyph* getGlyph(const osgText::FontResolution& resolution, unsigned int code) override;
    osgText::Glyph3D* getGlyph3D(const osgText::FontResolution& resolution, unsigned int code) override;
    osg::Vec2 getKerning(const osgText::FontResolution& resolution, unsigned int left, unsigned int right,
                         osgText::KerningType type) override;
    bool hasVertical() const override;
    bool getVerticalSize(float& ascender, float& descender) const override;

protected:
    ~ProductFont() override;

private:
    const GlyphSet& glyphsAt(const osgText::FontResolution& asked);

    std::string name_;
    Read read_;
    mutable std::mutex mutex_;
    std::map<osgText::FontResolution, std::unique_ptr<GlyphSet>> sets_;
    std::map<osgText::FontResolution, osgText::FontResolution> servedAs_; ///< Resolutions asked for, and drawn at.
};

/// The font that a product of firstResolution describes, for the text library.
osg::ref_ptr<osgText::Font> makeProductFont(std::string name, std::string_view firstProduct, ProductFont::Read read);

} // namespace nqi::reading
