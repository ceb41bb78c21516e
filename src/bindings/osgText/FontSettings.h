#pragma once

#include <osg/StateSet>
#include <osg/ref_ptr>

namespace osgText {
class Font;
}

namespace nqlua {

/// The glyph margins and the state set that scripts give a font. The installed text library no longer has them, so
/// they are kept with the font only to be read back; they do not change how it draws.
struct FontSettings {
    unsigned glyphImageMargin = 1;
    float glyphImageMarginRatio = 0.02f;
    osg::ref_ptr<osg::StateSet> stateSet;
};

/// The settings of the font, made with their defaults on first use. Any thread; each call locks.
FontSettings fontSettings(const osgText::Font& font);

void setFontSettings(osgText::Font& font, const FontSettings& settings);

} // namespace nqlua
