/*
 * Builds the package and the camera picture that the AR tests share, both around the dash-dot
 * marker 1. The ar helpers supply the pattern and the camera for both, so the configuration fits
 * what is drawn.
 */
#include "ArPackage.h"

#include <opencv2/imgcodecs.hpp>

#include <iomanip>
#include <sstream>

namespace test {

double focalX()
{
    const ar::Camera camera;
    return camera.intrinsic(0, 0) / camera.size.width;
}

double focalY()
{
    const ar::Camera camera;
    return camera.intrinsic(1, 1) / camera.size.height;
}

// `map` and `extra` go into the text unescaped, so they must be well-formed XML.
ArPackage::ArPackage(const std::string& map, const std::string& extra)
{
    std::vector<unsigned char> png;
    cv::imencode(".png", ar::dashDotPattern(1), png);
    add("patterns/1.png", {png.begin(), png.end()});

    std::ostringstream text;
    // Seventeen significant digits bring a double back from text unchanged.
    text << std::setprecision(17) << "<markers><camera video_input='ext_0'><intrinsic fx='" << focalX() << "' fy='"
         << focalY() << "' cx='0.5' cy='0.5'/></camera>"
         << "<detector type='dashdot' phys_size='2'><classifier type='simple' pattern_size='32'>"
         << "<pattern id='1' image='patterns/1.png'/></classifier></detector>"
         << "<tracker type='simple'><delays min_presence='0' max_absence='0.1'/></tracker>"
         << "<map>" << map << "</map>" << extra << "</markers>";
    config = text.str();
    add("ar.xml", config);
}

std::string luaMarker(int id, const std::string& handlerInside)
{
    return "<marker id='" + std::to_string(id) + "'><handler type='lua-handler'>" + handlerInside +
           "</handler></marker>";
}

cv::Mat markerPicture(bool withMarker)
{
    cv::Mat picture = ar::clutter({640, 480}, 5);
    // The point {320, 240} is the middle of the 640 by 480 picture, which agrees with the
    // configured cx and cy of 0.5.
    if (withMarker)
        ar::drawTarget(picture, ar::dashDotMarker(1, 2), ar::facingPose(2, 160, 20, 0, 0, {320, 240}));
    return picture;
}

} // namespace test
