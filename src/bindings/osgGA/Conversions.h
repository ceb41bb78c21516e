#pragma once

// How the input types cross into Lua. Include it wherever one of them is bound or handed to a script.

#include "bindings/osg/Conversions.h"

#include <osgGA/GUIActionAdapter>

namespace nqlua {

/// An action adapter counts no references. Lua keeps the view that it is, if any, as an observer: a value kept
/// beyond the handler's call is gone once the view is; an adapter that is no view is gone from the start.
template <>
struct Storage<osgGA::GUIActionAdapter> : ByPointer {
    static std::shared_ptr<Hold> hold(const osgGA::GUIActionAdapter* adapter);
};

} // namespace nqlua
