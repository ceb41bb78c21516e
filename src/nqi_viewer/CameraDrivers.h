#pragma once

#include "overlay/CameraSource.h"

/// The cameras of the process's video server, which this starts: the capture devices, or, where the variable
/// NQ_CAMERAS lists video and picture files (separated by ':'), those files replayed as cameras; a file that appears
/// or goes is a camera plugged in or pulled out. Packages open the same cameras through the server.
std::shared_ptr<nqi::CameraSource> makeCameraSource();
