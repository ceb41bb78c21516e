/*
 * Builds a camera source on a single OpenCV video driver; the caller shares its ownership.
 */
#include "nqi_viewer/CameraDrivers.h"

#include "nqar2/VideoDriver_OpenCV.h"
#include "overlay/VideoServerCameras.h"

std::shared_ptr<nqi::CameraSource> makeCameraSource()
{
    return std::make_shared<nqi::VideoServerCameras>(
        std::vector<nqar::ref_ptr<nqar::VideoDriver>>{new nqar::VideoDriver_OpenCV});
}
