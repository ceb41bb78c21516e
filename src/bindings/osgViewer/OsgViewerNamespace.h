#pragma once

#include "lua/LibraryIndex.h"

namespace nqlua {

/// Viewers, their views, windows and configurations, the standard event handlers and screen capture.
void registerOsgViewerNamespace(LibraryIndex& index);

/// Marks the calling thread, while it lives, as running a frame of the application's own viewer: scripts that the
/// frame calls cannot start a frame, run or traversal of any viewer from inside it.
class ApplicationFrame {
public:
    ApplicationFrame();
    ~ApplicationFrame();
    ApplicationFrame(const ApplicationFrame&) = delete;
    ApplicationFrame& operator=(const ApplicationFrame&) = delete;
};

} // namespace nqlua
