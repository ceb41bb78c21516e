#pragma once

#include "nqar2/base/Referenced.h"

#include <functional>
#include <string>

namespace nqxml {
class Node;
}

namespace nqar {

class Detector;
class FileLoader;
class VideoInput;

using DetectorFactory = std::function<ref_ptr<Detector>(const nqxml::Node& element, FileLoader& loader)>;
using VideoInputFactory = std::function<ref_ptr<VideoInput>(const nqxml::Node& element, FileLoader& loader)>;

/// The last factory registered under a name is the one used. The engine registers "dashdot" and "image".
void registerDetectorType(const std::string& type, DetectorFactory factory);
void registerVideoInputType(const std::string& type, VideoInputFactory factory);

/// Builds a detector from its "detector" element by its "type"; a null loader means the plain file system.
ref_ptr<Detector> createDetector(const nqxml::Node& element, FileLoader* loader);

/// The same for "video_input" elements; the system registers no video-input type.
ref_ptr<VideoInput> createVideoInput(const nqxml::Node& element, FileLoader* loader);

} // namespace nqar
