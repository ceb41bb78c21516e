#pragma once

#include "scene/shaders/UniformSetVisitor.h"

#include <osgText/Text>

namespace NQosgUtil {

/// Makes a text draw through the composed programs, with its glyphs as an opacity texture and in its own colour,
/// so that it fades and fogs with the scene around it.
///
/// The library gives a text a state set with a program, which it shares with other texts and replaces whenever the
/// font or the style changes. The text gets a converted copy of that, now and after each such change. A text with
/// a backdrop or a distance field needs the library's program, and is left with it.
void composeText(osgText::Text& text, UniformSetVisitor& visitor);

} // namespace NQosgUtil
