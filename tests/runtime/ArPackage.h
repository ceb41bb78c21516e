#pragma once

#include "packages/InplaceArchive.h"
#include "support/ArScenes.h"

#include <string>

namespace test {

/// The package of a tracked dash-dot marker with the id 1, 2 units wide, as the AR tests share it: its
/// configuration "ar.xml" has the camera of the test pictures on the input "ext_0" and a "lua-handler" map.
struct ArPackage {
    /// `map` is the inside of the "map" element and `extra` more children of "markers".
    ArPackage(const std::string& map, const std::string& extra = {});

    /// Adds a file to the package.
    void add(const std::string& name, const std::string& content) { archive->addNewFile(content, name); }

    boost::intrusive_ptr<nqi::InplaceArchive> archive = new nqi::InplaceArchive;
    std::string config; ///< The text of "ar.xml".
};

/// A marker element of id 1 whose handler runs "main.lua" and calls `launch` when found.
std::string luaMarker(int id, const std::string& handlerInside);

/// The camera picture of marker 1 facing the camera, centred, 160 pixels wide; or of an empty desk.
cv::Mat markerPicture(bool withMarker = true);

/// The normalised focal lengths of the test pictures' camera.
double focalX();
double focalY();

} // namespace test
