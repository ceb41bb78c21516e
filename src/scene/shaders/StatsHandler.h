#pragma once

#include <osgViewer/Viewer>
#include <osgViewer/ViewerEventHandlers>

namespace NQosgViewer {

/// The library's on-screen statistics, laid out for a large window and drawn through the composed programs.
class StatsHandler : public osgViewer::StatsHandler {
public:
    /// Builds the display at once, so the viewer's camera must have its graphics context.
    explicit StatsHandler(osgViewer::Viewer* viewer);
};

} // namespace NQosgViewer
