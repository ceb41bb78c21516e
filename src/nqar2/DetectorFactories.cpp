/*
 * Turns the XML nodes of a configuration into detectors, and makes the factories for the types
 * "dashdot" and "image" known to the type registry. Control descends with the nodes: a detector
 * factory builds its classifier or kit from a required child, which in turn reads its own child
 * elements and loads one picture after another through the FileLoader passed down. Unknown
 * elements and types end the load with an exception, whereas patterns that are merely too alike
 * are logged as warnings and the classifier is still returned.
 */
#include "nqar2/DetectorFactories.h"
#include "foundation/Logger.h"
#include "nqar2/FileLoader.h"
#include "nqar2/TypeRegistry.h"
#include "nqar2/base/Exception.h"
#include "nqxml/Node.h"

#include <cmath>
#include <map>

namespace nqar {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_ar2.nqar2.SimpleClassifier");

constexpr double defaultPhysSize = 2.0;
/// Each picture of a kit takes about a twentieth of a second to learn (one of 640 by 480): a kit of these takes up to
/// a quarter of a minute.
constexpr int maxKitPictures = 256;
constexpr nqxml::NumberRange gridRange{1, std::numeric_limits<int>::max()};

// Rounds to a whole percent, halves away from zero: a share of 0.125 gives "13%".
std::string percent(double share)
{
    return std::to_string(std::lround(share * 100)) + "%";
}

// The turn counts quarters and indexes the table directly, so it must lie in 0 to 3; 0 adds
// nothing to the message.
std::string turned(int turn)
{
    constexpr const char* turns[] = {"", " turned by a quarter", " turned by a half", " turned by three quarters"};
    return turns[turn];
}

/// Patterns that a view may be read as either of, and patterns that look like themselves turned, work but mislead:
/// the marker is taken for another, or its pose turns.
void warnOfLikePatterns(SimpleClassifier& classifier, double maxError, const std::map<int, std::string>& files)
{
    // Used for the wording only: which pairs count as alike is decided by the classifier. A
    // maxError of 0.2 is written as "20%".
    const std::string bound = ", less than twice the max_error of " + percent(maxError);
    for (const auto& [first, second, turn, share, mirrored] : classifier.likenesses()) {
        const std::string name = " " + std::to_string(first) + " (" + files.at(first) + ")";
        // The case of a pattern against its own mirror image has to come first, as the two tests
        // after it would each match it too.
        if (mirrored && first == second)
            logger.warn() << "The classifier's pattern" << name << " differs from its mirror image" << turned(turn)
                          << " in " << percent(share) << " of its pixels" << bound
                          << ", so that a mirrored print of it may be read with a turned pose";
        else if (mirrored)
            logger.warn() << "The classifier's patterns" << name << " and the mirror image of " << second << " ("
                          << files.at(second) << ")" << turned(turn) << " differ in " << percent(share)
                          << " of their pixels" << bound
                          << ", so that a mirrored print of one may be read as the other: make them differ in more cells";
        else if (first == second)
            logger.warn() << "The classifier's pattern" << name << turned(turn) << " differs from itself in "
                          << percent(share) << " of its pixels" << bound
                          << ", so that its marker's pose may turn with it";
        else
            logger.warn() << "The classifier's patterns" << name << " and " << second << " (" << files.at(second) << ")"
                          << turned(turn) << " differ in " << percent(share) << " of their pixels" << bound
                          << ", so that a view of one may be read as the other: make them differ in more cells";
    }
}

// The initialiser is run for its side effect, during static initialisation; the value itself only
// gives the lambda something to initialise.
const bool registered = [] {
    registerDetectorType("dashdot", createDashDotDetector);
    registerDetectorType("image", createImageDetector);
    return true;
}();

} // namespace

ref_ptr<Detector> createDashDotDetector(const nqxml::Node& detector, FileLoader& loader)
{
    // The default stands when neither attribute is read. The second spelling is tried only if the
    // first is absent, so "phys_size" wins where both are given.
    double size = defaultPhysSize;
    if (!nqxml::readNumber(detector, "phys_size", size, nqxml::positive))
        nqxml::readNumber(detector, "physic_size", size, nqxml::positive);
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
    const int size = nqxml::getNumber<int>(classifier, "pattern_size");
    ref_ptr<SimpleClassifier> result(new SimpleClassifier(size));
    // Starts at the classifier's default so that the warnings below can name a limit even when
    // "max_error" is not given.
    double maxError = SimpleClassifier::defaultMaxError;
    if (nqxml::readNumber(classifier, "max_error", maxError, nqxml::positive))
        result->setMaxError(maxError);
    // Keeps each file name as written, by pattern id, for the warnings; these look ids up with
    // at(), which throws for an id that was never entered here.
    std::map<int, std::string> files;
    for (const nqxml::Node& pattern : classifier.childElements()) {
        if (pattern.getName() != "pattern")
            throw Exception("Unexpected node `" + pattern.getName() + "'");
        const int id = nqxml::getNumber<int>(pattern, "id");
        const auto path = nqxml::getAttribute(pattern, "image");
        // A pattern without "phys_size" is added with 0, the same as one that states 0.
        float physSize = 0;
        nqxml::readNumber(pattern, "phys_size", physSize, nqxml::nonNegative);
        result->addPattern(loader.loadImage(joinToDocumentDirectory(pattern.getDocumentName(), path)), id, physSize);
        files[id] = path;
    }
    // Has to wait until the last pattern is in, since likeness is a matter between pairs.
    warnOfLikePatterns(*result, maxError, files);
    return result;
}

ref_ptr<Detector> createImageDetector(const nqxml::Node& detector, FileLoader& loader)
{
    detector.checkName("detector");
    return new ImageDetector(createImageKit(nqxml::requireChild(detector, "kit"), loader));
}

ref_ptr<ImageKit> createImageKit(const nqxml::Node& kit, FileLoader& loader)
{
    ref_ptr<ImageKit> result(new ImageKit);
    // The kit's own limit is left alone unless the attribute is read.
    int maxTrackables = 0;
    if (nqxml::readNumber(kit, "max_trackables", maxTrackables))
        result->setMaxTrackables(maxTrackables);
    int count = 0;
    for (const nqxml::Node& plane : kit.childElements()) {
        if (plane.getName() != "plane_image")
            throw Exception("Unexpected node `" + plane.getName() + "'");
        // Tested before the picture is loaded: 256 planes pass, and the 257th throws without its
        // file being read.
        if (++count > maxKitPictures)
            throw Exception("A kit holds at most " + std::to_string(maxKitPictures) +
                            " pictures, each of which takes "
                            "a while to learn; this one has more");
        const int id = nqxml::getNumber<int>(plane, "id");
        const auto height = nqxml::getNumber<float>(plane, "phys_height", nqxml::positive);
        const auto width = nqxml::getNumber<float>(plane, "phys_width", nqxml::positive);
        // Written as any number, and taken whole.
        const auto rows = static_cast<int>(nqxml::getNumber<double>(plane, "grid_rows", gridRange));
        // The range is given to the read as a double, ahead of the cast, because converting a
        // value too large for int is undefined. The cast cuts off the fraction: 3.9 becomes 3.
        const auto columns = static_cast<int>(nqxml::getNumber<double>(plane, "grid_cols", gridRange));
        std::string file;
        // A plane that names no file yields no figure and is no error.
        if (!nqxml::readAttribute(plane, "filename", file))
            continue;
        // Loaded outside the try block, so that the file name is not appended to a loader's error,
        // which already names the path.
        const Image picture = loader.loadImage(joinToDocumentDirectory(plane.getDocumentName(), file));
        try {
            // Sizes and grid go in as x before y, the reverse of the order in which they are read
            // above.
            result->addFigure(std::make_shared<ImageKit::Figure>(id, picture, cv::Vec2f(width, height),
                                                                 cv::Vec2i(columns, rows), result.get()));
        } catch (const Exception& error) {
            throw Exception(std::string(error.what()) + " (" + file + ")");
        }
    }
    // Called once, after the loop has added the last figure.
    result->buildIndex();
    return result;
}

} // namespace nqar
