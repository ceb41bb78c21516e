#include "nqar2/DetectorFactories.h"
#include "nqar2/FileLoader.h"
#include "nqar2/TypeRegistry.h"
#include "nqar2/base/Exception.h"
#include "nqxml/Node.h"

namespace nqar {
namespace {

constexpr double defaultPhysSize = 2.0;

const bool registered = [] {
    registerDetectorType("dashdot", createDashDotDetector);
    return true;
}();

} // namespace

ref_ptr<Detector> createDashDotDetector(const nqxml::Node& detector, FileLoader& loader)
{
    double size = defaultPhysSize;
    if (!nqxml::readAttribute(detector, "phys_size", size))
        nqxml::readAttribute(detector, "physic_size", size);
    ref_ptr<DashDotDetector> result(
        new DashDotDetector(createPatternClassifier(nqxml::requireChild(detector, "classifier"), loader)));
    result->setPhysSize(size);
    return result;
}

ref_ptr<PatternClassifier> createPatternClassifier(const nqxml::Node& classifier, FileLoader& loader)
{
    const auto type = nqxml::getAttribute(classifier, "type");
    if (type != "simple")
        throw Exception("Unknown classifier type `" + type + "'");
    return createSimpleClassifier(classifier, loader);
}

ref_ptr<SimpleClassifier> createSimpleClassifier(const nqxml::Node& classifier, FileLoader& loader)
{
    const int size = nqxml::getAttribute<int>(classifier, "pattern_size");
    ref_ptr<SimpleClassifier> result(new SimpleClassifier(size));
    double maxError = 0;
    if (nqxml::readAttribute(classifier, "max_error", maxError))
        result->setMaxError(maxError);
    for (const nqxml::Node& pattern : classifier.childElements()) {
        if (pattern.getName() != "pattern")
            throw Exception("Unexpected node `" + pattern.getName() + "'");
        const int id = nqxml::getAttribute<int>(pattern, "id");
        const auto path = nqxml::getAttribute(pattern, "image");
        float physSize = 0;
        nqxml::readAttribute(pattern, "phys_size", physSize);
        result->addPattern(loader.loadImage(joinToDocumentDirectory(pattern.getDocumentName(), path)), id, physSize);
    }
    return result;
}

} // namespace nqar
