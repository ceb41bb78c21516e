#pragma once

#include <wx/glcanvas.h>

#include <vector>

namespace nqi::wx {

/// The pixel format of the canvas: the richest of a fixed list of candidates (depth 32 to 16 with 8, 4 or 2 samples,
/// then depth 32 to 8 without multisampling) that the display supports, or the toolkit's defaults.
class GLAttributes {
public:
    /// The candidates, richest first; built once.
    static const std::vector<wxGLAttributes>& allLists();

    /// The candidates that the display supports, in candidate order; probed once.
    static const std::vector<wxGLAttributes>& supportedLists();

    /// GUI thread.
    static wxGLAttributes choose();
};

} // namespace nqi::wx
