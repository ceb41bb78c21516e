#pragma once

#include "nqar2/DashDotDetector.h"

namespace nqar {

class FileLoader;

/// The factory of "dashdot": the classifier from the "classifier" child, the size from "phys_size", else
/// "physic_size", else 2.
ref_ptr<Detector> createDashDotDetector(const nqxml::Node& detector, FileLoader& loader);

/// Only the type "simple" is known.
ref_ptr<PatternClassifier> createPatternClassifier(const nqxml::Node& classifier, FileLoader& loader);
ref_ptr<SimpleClassifier> createSimpleClassifier(const nqxml::Node& classifier, FileLoader& loader);

} // namespace nqar
