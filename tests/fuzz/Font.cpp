#include "Entries.h"
#include "reading/FontProduct.h"
#include "reading/Wire.h"

#include <osgText/Text>

#include <stdexcept>

namespace fuzz {
namespace {

/// The resolutions that the texts ask for: the first, one that the font is read at again, and one beyond the largest.
const osgText::FontResolution asked[] = {nqi::reading::ProductFont::firstResolution, {64, 48}, {1000, 3}};

/// A text of characters that a font maps and lacks, and pairs that a font kerns.
const wchar_t* const sample = L"AVAWAY Ta To\n\tfi\u00e9\u03a9\u2014\u4e2d\U0001f600\xfffd\x01";

} // namespace

bool readFontProduct(Bytes bytes)
try {
    const std::string first(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Every other resolution comes back as the same glyphs said to be of the resolution asked, so that a product's
    // rebuild is also reached where the font is drawn again.
    const auto again = [first](const osgText::FontResolution& resolution) {
        nqi::reading::WireWriter said;
        said.number<std::uint32_t>(resolution.first);
        said.number<std::uint32_t>(resolution.second);
        return first.size() < said.size() ? first : said.bytes() + first.substr(said.size());
    };
    const osg::ref_ptr font = nqi::reading::makeProductFont("fuzz.ttf", first, again);
    // What the viewer does with a font: texts in it laid out, their glyphs put into the font's textures.
    for (const osgText::FontResolution& resolution : asked) {
        osg::ref_ptr text = new osgText::Text;
        text->setFont(font);
        text->setFontResolution(resolution.first, resolution.second);
        text->setText(sample);
        text->getBound();
        text->setLayout(osgText::Text::VERTICAL);
        text->getBound();
    }
    return true;
} catch (const std::runtime_error&) {
    return false;
}

} // namespace fuzz
