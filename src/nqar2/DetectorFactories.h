#pragma once

#include "nqar2/DashDotDetector.h"
#include "nqar2/ImageDetector.h"

namespace nqar {

class FileLoader;

/// The factory of "dashdot": the classifier from the "classifier" child, the size from "phys_size", else
/// "physic_size", else 2.
ref_ptr<Detector> createDashDotDetector(const nqxml::Node& detector, FileLoader& loader);

/// Only the type "simple" is known.
ref_ptr<PatternClassifier> createPatternClassifier(const nqxml::Node& classifier, FileLoader& loader);
ref_ptr<SimpleClassifier> createSimpleClassifier(const nqxml::Node& classifier, FileLoader& loader);

/// The factory of "image": the kit from the required "kit" child.
ref_ptr<Detector> createImageDetector(const nqxml::Node& detector, FileLoader& loader);

/// One figure per "plane_image" that names a picture file; "max_trackables" limits how many are followed at once.
ref_ptr<ImageKit> createImageKit(const nqxml::Node& kit, FileLoader& loader);

} // namespace nqar
