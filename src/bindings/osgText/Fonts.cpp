#include "bindings/osgText/Declarations.h"
#include "bindings/osgText/FontSettings.h"
#include "bindings/osgText/FontSource.h"
#include "foundation/Logger.h"

#include <osg/State>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>
#include <osgDB/Options>
#include <osgDB/Registry>

#include <algorithm>
#include <cctype>
#include <istream>
#include <optional>

namespace nqlua {
namespace {

using osgDB::Options;
using osgText::Font;

const auto& logger = NQ::Logger::Registry::category("nq_osg.osgText.Font");

/// The most bytes of a font that a script hands over in a stream: a font file of every character that a font may
/// draw is a few megabytes.
constexpr std::size_t maxStreamedFontBytes = std::size_t{64} << 20;

/// "osgText.Font3D": the library's second name for a font, a Lua type of its own that has only the object methods.
struct Font3DTag;
using Font3D = Alias<Font, Font3DTag>;

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

/// The path of the font file of that name, or "". The library's search ends in a font matcher that offers a
/// look-alike for any name at all, so only a file of the name asked for counts.
std::string findFontFile(const std::string& name)
{
    const std::string found = osgText::findFontFile(name);
    const bool sameFile = lowerCase(osgDB::getSimpleFileName(found)) == lowerCase(osgDB::getSimpleFileName(name));
    return !found.empty() && sameFile && osgDB::fileExists(found) ? found : std::string();
}

void setGlyphImageMargin(Font& self, unsigned margin)
{
    FontSettings settings = fontSettings(self);
    settings.glyphImageMargin = margin;
    setFontSettings(self, settings);
}

void setGlyphImageMarginRatio(Font& self, float margin)
{
    FontSettings settings = fontSettings(self);
    settings.glyphImageMarginRatio = margin;
    setFontSettings(self, settings);
}

void setStateSet(Font& self, osg::StateSet* ss)
{
    FontSettings settings = fontSettings(self);
    settings.stateSet = ss;
    setFontSettings(self, settings);
}

/// The stream's bytes to its end, or nullopt where they come to more than a font may have.
std::optional<std::string> fontBytes(std::istream& stream)
{
    constexpr std::size_t blockSize = 65536;
    std::string bytes;
    while (stream && bytes.size() <= maxStreamedFontBytes) {
        const std::size_t size = bytes.size();
        bytes.resize(size + blockSize);
        stream.read(bytes.data() + size, static_cast<std::streamsize>(blockSize));
        bytes.resize(size + static_cast<std::size_t>(stream.gcount()));
    }
    if (bytes.size() > maxStreamedFontBytes)
        return std::nullopt;
    return bytes;
}

osg::ref_ptr<Font> readFontStream(std::istream& stream, const Options* userOptions)
{
    FontSource* source = fontSourceFor(userOptions);
    if (!source)
        return osgText::readRefFontStream(stream, userOptions);
    const std::optional<std::string> bytes = fontBytes(stream);
    if (!bytes) {
        logger.err() << "Cannot read the font of a stream: it holds more than " << maxStreamedFontBytes
                     << " bytes";
        return nullptr;
    }
    return source->fontOf(*bytes);
}

} // namespace

FontSource* fontSourceFor(const osgDB::Options* options)
{
    if (options)
        if (auto* source = dynamic_cast<FontSource*>(options->getReadFileCallback()); source && source->serves())
            return source;
    auto* source = dynamic_cast<FontSource*>(osgDB::Registry::instance()->getReadFileCallback());
    return source && source->serves() ? source : nullptr;
}

osg::ref_ptr<Font> readNamedFont(const std::string& name, const Options* options)
{
    if (FontSource* source = fontSourceFor(options))
        return source->fontNamed(name);
    const std::string path = findFontFile(name);
    return path.empty() ? nullptr : osgText::readRefFontFile(path, options);
}

void declareFonts(LibraryIndex& index)
{
    using Name = const std::string&;

    // clang-format off
    Class<Font, Bases<osg::Object>>(index, "osgText.Font")
        .method("getFontDepth", &Font::getFontDepth)
        .method("getGlyphImageMargin", [](const Font& self) { return fontSettings(self).glyphImageMargin; })
        .method("getGlyphImageMarginRatio", [](const Font& self) { return fontSettings(self).glyphImageMarginRatio; })
        .method("getMagFilterHint", &Font::getMagFilterHint)
        .method("getMinFilterHint", &Font::getMinFilterHint)
        .method("getNumberCurveSamples", &Font::getNumberCurveSamples)
        .method("getStateSet", [](const Font& self) { return fontSettings(self).stateSet; })
        .method("getTextureHeightHint", &Font::getTextureHeightHint)
        .method("getTextureWidthHint", &Font::getTextureWidthHint)
        .method("releaseGLObjects", &Font::releaseGLObjects, "state")
        .method("resizeGLObjectBuffers", &Font::resizeGLObjectBuffers, "maxSize")
        .method("setGlyphImageMargin", setGlyphImageMargin, "margin")
        .method("setGlyphImageMarginRatio", setGlyphImageMarginRatio, "margin")
        .method("setMagFilterHint", &Font::setMagFilterHint, "mode")
        .method("setMinFilterHint", &Font::setMinFilterHint, "mode")
        .method("setNumberCurveSamples", &Font::setNumberCurveSamples, "numSamples")
        .method("setStateSet", setStateSet, "ss")
        .method("setTextureSizeHint", &Font::setTextureSizeHint, "width", "height")
        .method("setThreadSafeRefUnref", &Font::setThreadSafeRefUnref, "threadSafe")
        .function("getDefaultFont", &Font::getDefaultFont);

    Class<Font3D, Bases<osg::Object>>(index, "osgText.Font3D");

    // The stream readers take no nil: there would be nothing to read.
    Functions(index, "osgText")
        .function("findFontFile", findFontFile, "str")
        .function("readFontFile", readNamedFont, "filename", "userOptions")
        .function("readFontFile", [](Name filename) { return readNamedFont(filename, nullptr); }, "filename")
        .function("readFontStream", readFontStream, "stream", "userOptions")
        .function("readFontStream", [](std::istream& stream) { return readFontStream(stream, nullptr); }, "stream")
        .function("readRefFontFile", readNamedFont, "filename", "userOptions")
        .function("readRefFontFile", [](Name filename) { return readNamedFont(filename, nullptr); }, "filename")
        .function("readRefFontStream", readFontStream, "stream", "userOptions")
        .function("readRefFontStream", [](std::istream& stream) { return readFontStream(stream, nullptr); }, "stream");
    // clang-format on
}

} // namespace nqlua
