#pragma once

#include "bindings/osg/Conversions.h"
#include "lua/Declare.h"
#include "lua/StdNamespace.h"

#include <osgText/Font>

// The declarations of "osgText", each in the file of its subject.

namespace nqlua {

void declareTextEnumerations(LibraryIndex& index);
void declareFonts(LibraryIndex& index);
void declareTexts(LibraryIndex& index);

/// The font of that name or path, read with the options; null where no file of that name exists. The library
/// would read a look-alike font for any name at all.
osg::ref_ptr<osgText::Font> readNamedFont(const std::string& name, const osgDB::Options* options);

} // namespace nqlua
