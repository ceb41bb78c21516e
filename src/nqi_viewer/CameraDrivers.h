#pragma once

#include "overlay/CameraSource.h"

#include <memory>

/// The cameras of this build: the video server with the OpenCV driver, which captures from the V4L2 devices, or,
/// where the variable NQ_CAMERAS is set, replays the video and picture files that it lists. Starts the video server,
/// which runs until the source is released. For the GUI thread, once per viewer application.
std::shared_ptr<nqi::CameraSource> makeCameraSource();
