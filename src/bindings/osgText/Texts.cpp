/*
 * Declares the "osgText" enumerations and text classes to Lua. Most entries bind a library method
 * directly; wrappers stand where a call can fail part of the way, needs a checked argument or has
 * to find a font. Both forms of setText end in one helper that empties the text when memory runs
 * out, and the form with an encoding checks its range first. Scripts create a Text or a Text3D,
 * which take their shared methods from TextBase, declared here without a constructor.
 */
#include "bindings/osgText/Declarations.h"

#include "lua/VM.h"

#include <osgText/KerningType>
#include <osgText/Text3D>
#include <osgText/Text>

#include <new>

namespace nqlua {
namespace {

using osgText::String;
using osgText::TextBase;

/// A text that memory was refused for, part of the way through its layout, is left empty, not half laid out for the
/// drawing.
template <class... Arguments>
void setTextOrNone(TextBase& self, const Arguments&... arguments)
{
    // Only a refusal of memory empties the text; any other exception passes through with the text
    // as the library left it.
    try {
        self.setText(arguments...);
    } catch (const std::bad_alloc&) {
        // Clearing is itself a setText and may allocate, so this object has to be constructed
        // before that call and stay in scope until it returns.
        const MemoryBudget::ProgramCall unbounded(nullptr);
        // The plain string form is used here whatever arguments the caller gave, so the clearing
        // does not depend on their encoding.
        self.setText(std::string());
        // Rethrows the same exception, so the caller still learns that its text was not set,
        // although the object is now in a consistent, empty state.
        throw;
    }
}

/// Past the last encoding the library's decoder never returns.
void setEncodedText(TextBase& self, const std::string& text, String::Encoding encoding)
{
    // The cast lets one comparison cover both ends of the range: a negative value such as -1 turns
    // into a huge unsigned number and is refused like one that is too large. ENCODING_SIGNATURE
    // itself is accepted. The check has to come before setText, since decoding happens inside that
    // call.
    require(static_cast<unsigned>(encoding) <= String::ENCODING_SIGNATURE, "encoding is not an osgText.String encoding");
    setTextOrNone(self, text, encoding);
}

} // namespace

void declareTextEnumerations(LibraryIndex& index)
{
    // clang-format off
    Enum<TextBase::CharacterSizeMode>(index, "osgText.TextBase.CharacterSizeMode")
        .value("OBJECT_COORDS", TextBase::OBJECT_COORDS)
        .value("SCREEN_COORDS", TextBase::SCREEN_COORDS)
        .value("OBJECT_COORDS_WITH_MAXIMUM_SCREEN_SIZE_CAPPED_BY_FONT_HEIGHT", TextBase::OBJECT_COORDS_WITH_MAXIMUM_SCREEN_SIZE_CAPPED_BY_FONT_HEIGHT);

    // BASE_LINE is the library's second name for LEFT_BASE_LINE, so two script names carry the
    // same number and a value read back cannot tell which of them was used.
    Enum<TextBase::AlignmentType>(index, "osgText.TextBase.AlignmentType")
        .value("LEFT_TOP", TextBase::LEFT_TOP)
        .value("LEFT_CENTER", TextBase::LEFT_CENTER)
        .value("LEFT_BOTTOM", TextBase::LEFT_BOTTOM)
        .value("CENTER_TOP", TextBase::CENTER_TOP)
        .value("CENTER_CENTER", TextBase::CENTER_CENTER)
        .value("CENTER_BOTTOM", TextBase::CENTER_BOTTOM)
        .value("RIGHT_TOP", TextBase::RIGHT_TOP)
        .value("RIGHT_CENTER", TextBase::RIGHT_CENTER)
        .value("RIGHT_BOTTOM", TextBase::RIGHT_BOTTOM)
        .value("LEFT_BASE_LINE", TextBase::LEFT_BASE_LINE)
        .value("CENTER_BASE_LINE", TextBase::CENTER_BASE_LINE)
        .value("RIGHT_BASE_LINE", TextBase::RIGHT_BASE_LINE)
        .value("LEFT_BOTTOM_BASE_LINE", TextBase::LEFT_BOTTOM_BASE_LINE)
        .value("CENTER_BOTTOM_BASE_LINE", TextBase::CENTER_BOTTOM_BASE_LINE)
        .value("RIGHT_BOTTOM_BASE_LINE", TextBase::RIGHT_BOTTOM_BASE_LINE)
        .value("BASE_LINE", TextBase::BASE_LINE);

    // Setting one of the six plane values makes the library replace the text's rotation, so a
    // rotation of the script's own has to be set afterwards. SCREEN turns on automatic rotation to
    // the screen instead, and USER_DEFINED_ROTATION leaves the rotation as it was given.
    Enum<TextBase::AxisAlignment>(index, "osgText.TextBase.AxisAlignment")
        .value("XY_PLANE", TextBase::XY_PLANE)
        .value("REVERSED_XY_PLANE", TextBase::REVERSED_XY_PLANE)
        .value("XZ_PLANE", TextBase::XZ_PLANE)
        .value("REVERSED_XZ_PLANE", TextBase::REVERSED_XZ_PLANE)
        .value("YZ_PLANE", TextBase::YZ_PLANE)
        .value("REVERSED_YZ_PLANE", TextBase::REVERSED_YZ_PLANE)
        .value("SCREEN", TextBase::SCREEN)
        .value("USER_DEFINED_ROTATION", TextBase::USER_DEFINED_ROTATION);

    Enum<TextBase::Layout>(index, "osgText.TextBase.Layout")
        .value("LEFT_TO_RIGHT", TextBase::LEFT_TO_RIGHT)
        .value("RIGHT_TO_LEFT", TextBase::RIGHT_TO_LEFT)
        .value("VERTICAL", TextBase::VERTICAL);

    // These are single bits to be combined: TEXT (1) with BOUNDINGBOX (2) makes a mask of 3. The
    // draw mode is therefore a plain unsigned number in the library, not a value of this type.
    Enum<TextBase::DrawModeMask>(index, "osgText.TextBase.DrawModeMask")
        .value("TEXT", TextBase::TEXT)
        .value("BOUNDINGBOX", TextBase::BOUNDINGBOX)
        .value("FILLEDBOUNDINGBOX", TextBase::FILLEDBOUNDINGBOX)
        .value("ALIGNMENT", TextBase::ALIGNMENT);

    Enum<osgText::KerningType>(index, "osgText.KerningType")
        .value("KERNING_DEFAULT", osgText::KERNING_DEFAULT)
        .value("KERNING_UNFITTED", osgText::KERNING_UNFITTED)
        .value("KERNING_NONE", osgText::KERNING_NONE);

    // setEncodedText takes the last entry as its upper bound, so an encoding numbered above
    // ENCODING_SIGNATURE would be refused there even if it were listed here.
    Enum<String::Encoding>(index, "osgText.String.Encoding")
        .value("ENCODING_UNDEFINED", String::ENCODING_UNDEFINED)
        .value("ENCODING_ASCII", String::ENCODING_ASCII)
        .value("ENCODING_UTF8", String::ENCODING_UTF8)
        .value("ENCODING_UTF16", String::ENCODING_UTF16)
        .value("ENCODING_UTF16_BE", String::ENCODING_UTF16_BE)
        .value("ENCODING_UTF16_LE", String::ENCODING_UTF16_LE)
        .value("ENCODING_UTF32", String::ENCODING_UTF32)
        .value("ENCODING_UTF32_BE", String::ENCODING_UTF32_BE)
        .value("ENCODING_UTF32_LE", String::ENCODING_UTF32_LE)
        .value("ENCODING_SIGNATURE", String::ENCODING_SIGNATURE);
    // clang-format on
}

// The lambdas and overload<> pick one form of methods that the library overloads, whose bare names
// would be ambiguous. setFontFile looks the name up without options, so only the registry's own
// callback can act as the font source. Where no font is found, it passes null on: the text loses
// its earlier font and the library draws with its default one. The two forms of setText differ in
// their number of arguments, and only the longer one has an encoding to check.
void declareTexts(LibraryIndex& index)
{
    using Text = const std::string&;

    // clang-format off
    Class<TextBase, Bases<osg::Drawable>>(index, "osgText.TextBase")
        .method("getAlignment", &TextBase::getAlignment)
        .method("getAutoRotateToScreen", &TextBase::getAutoRotateToScreen)
        .method("getAxisAlignment", &TextBase::getAxisAlignment)
        .method("getBoundingBoxColor", &TextBase::getBoundingBoxColor)
        .method("getBoundingBoxMargin", &TextBase::getBoundingBoxMargin)
        .method("getCharacterAspectRatio", &TextBase::getCharacterAspectRatio)
        .method("getCharacterHeight", &TextBase::getCharacterHeight)
        .method("getCharacterSizeMode", &TextBase::getCharacterSizeMode)
        .method("getColor", &TextBase::getColor)
        .method("getDrawMode", &TextBase::getDrawMode)
        .method("getFontHeight", &TextBase::getFontHeight)
        .method("getFontWidth", &TextBase::getFontWidth)
        .method("getKerningType", &TextBase::getKerningType)
        .method("getLayout", &TextBase::getLayout)
        .method("getLineCount", &TextBase::getLineCount)
        .method("getLineSpacing", &TextBase::getLineSpacing)
        .method("getMaximumHeight", &TextBase::getMaximumHeight)
        .method("getMaximumWidth", &TextBase::getMaximumWidth)
        .method("getPosition", &TextBase::getPosition)
        .method("getRotation", &TextBase::getRotation)
        .method("setAlignment", &TextBase::setAlignment, "alignment")
        .method("setAutoRotateToScreen", &TextBase::setAutoRotateToScreen, "autoRotateToScreen")
        .method("setAxisAlignment", &TextBase::setAxisAlignment, "alignment")
        .method("setBoundingBoxColor", &TextBase::setBoundingBoxColor, "color")
        .method("setBoundingBoxMargin", &TextBase::setBoundingBoxMargin, "margin")
        .method("setCharacterSize", overload<float, float>(&TextBase::setCharacterSize), "height", "ratio")
        .method("setCharacterSizeMode", &TextBase::setCharacterSizeMode, "mode")
        .method("setColor", &TextBase::setColor, "color")
        .method("setDrawMode", &TextBase::setDrawMode, "mask")
        .method("setFont", [](TextBase& self, osgText::Font* font) { self.setFont(font); }, "font")
        .method("setFontFile", [](TextBase& self, Text fontfile) { self.setFont(readNamedFont(fontfile, nullptr)); }, "fontfile")
        .method("setFontResolution", &TextBase::setFontResolution, "width", "height")
        .method("setKerningType", &TextBase::setKerningType, "type")
        .method("setLayout", &TextBase::setLayout, "layout")
        .method("setLineSpacing", &TextBase::setLineSpacing, "lineSpacing")
        .method("setMaximumHeight", &TextBase::setMaximumHeight, "height")
        .method("setMaximumWidth", &TextBase::setMaximumWidth, "width")
        .method("setPosition", &TextBase::setPosition, "pos")
        .method("setRotation", &TextBase::setRotation, "quat")
        .method("setText", [](TextBase& self, Text text) { setTextOrNone(self, text); }, "text")
        .method("setText", setEncodedText, "text", "encoding")
        .method("update", &TextBase::update);

    Class<osgText::Text, Bases<TextBase>>(index, "osgText.Text")
        .constructor<>();

    // The depth is declared here and not on TextBase, because only the solid text has one.
    Class<osgText::Text3D, Bases<TextBase>>(index, "osgText.Text3D")
        .constructor<>()
        .method("getCharacterDepth", &osgText::Text3D::getCharacterDepth)
        .method("setCharacterDepth", &osgText::Text3D::setCharacterDepth, "characterDepth");
    // clang-format on
}

} // namespace nqlua
