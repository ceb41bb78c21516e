/*
 * Checks how a marker system is built from XML text: what is refused and with which message, and
 * which values are filled in, kept or converted. The fixture writes the pictures into a temporary
 * folder and makes one valid dash-dot detector; small helpers turn fragments into `<detector>` and
 * `<plane_image>` text. Tests join such fragments after a camera and pass them to build, which
 * parses the text and constructs the system over a fresh input. Refusals come out as exceptions
 * whose text is matched in part, while accepted configurations are examined through the pipeline's
 * camera setup and detector. Each build replaces the fixture's input and document, so a comparison
 * with the input must come before the next build.
 */
#include "MarkerRig.h"
#include "nqar2/DashDotDetector.h"
#include "nqar2/ImageDetector.h"
#include "nqar2/base/Exception.h"

#include <gmock/gmock.h>
#include <opencv2/imgcodecs.hpp>

#include <sstream>

using namespace nqar;
using namespace test::ar;
using namespace testing;

namespace {

// The camera that most cases share. With 'auto' for both focal lengths the system has to work them
// out itself; the centre is a share of the frame, not a pixel.
const std::string camera = "<camera video_input='ext_0'><intrinsic fx='auto' fy='auto' cx='0.5' cy='0.5'/></camera>";

class Configuration : public Test {
protected:
    Configuration()
    {
        // cv::Mat takes rows before columns, so this picture is 300 wide and 200 high. It decodes
        // without trouble and fails on its height alone, which is below the 256 that a target's
        // picture needs.
        cv::imwrite((folder / "small.png").string(), cv::Mat(200, 300, CV_8UC1, cv::Scalar(90)));
        cv::imwrite((folder / "picture.png").string(), naturalPicture(4));
        // In a PNG the width follows 8 bytes of signature, 4 of chunk length and 4 of chunk type,
        // so it starts at byte 16, with the height right behind it, 4 bytes each.
        writeClaiming("claims.png", ".png", 16, 4, 30000);
        // In a JPEG frame header the two marker bytes, two length bytes and one precision byte
        // come before the height and the width, 2 bytes each; hence the 5.
        writeClaiming("claims.jpg", ".jpg", findFrameHeader(".jpg") + 5, 2, 30000);
        detector = dashDotDetector(folder, {1}, 2);
    }

    /// A marker system over a new fed input, from the inside of "markers".
    ref_ptr<MarkerSystem> build(const std::string& markers)
    {
        // Made anew for each system and kept in the fixture, so that a test can check that the
        // system took this very input.
        input = new FeedInput;
        std::istringstream text("<markers>" + markers + "</markers>");
        // The root node passed on below belongs to this document, so the document is kept in a
        // member instead of ending with this call.
        document = std::make_unique<nqxml::Document>(text);
        return new MarkerSystem(document->getRootNode(), {}, input, nullptr, {}, false);
    }

    // The attributes go straight behind the tag's name, so a text that is not empty must begin
    // with a space, as " max_trackables='2'" does.
    std::string kit(const std::string& planes, const std::string& attributes = "")
    {
        return "<detector type='image'><kit" + attributes + ">" + planes + "</kit></detector>";
    }

    static std::string repeated(const std::string& text, int count)
    {
        std::string all;
        for (int i = 0; i < count; ++i)
            all += text;
        return all;
    }

    // An empty file name leaves the filename attribute out altogether, which gives a plane without
    // a picture. The id 3 is the figure number that the message about a small picture names.
    std::string plane(const std::string& file, const std::string& grid = "grid_rows='4' grid_cols='4'")
    {
        return "<plane_image id='3' phys_width='3' phys_height='2' " + grid +
               (file.empty() ? "" : " filename='" + (folder / file).string() + "'") + "/>";
    }

    /// The offset of a JPEG file's frame header, as cv::imencode writes it.
    static std::size_t findFrameHeader(const std::string& extension)
    {
        std::vector<unsigned char> bytes;
        cv::imencode(extension, cv::Mat(8, 8, CV_8UC1, cv::Scalar(90)), bytes);
        // The marker of a baseline frame. The search gives the offset of its 0xFF byte, from which
        // the caller counts on to the size fields.
        const unsigned char frame[] = {0xFF, 0xC0};
        return std::search(bytes.begin(), bytes.end(), std::begin(frame), std::end(frame)) - bytes.begin();
    }

    /// A small picture file whose header claims the side, in big-endian fields of that width at that offset.
    void writeClaiming(const std::string& name, const std::string& extension, std::size_t at, int width, int side)
    {
        std::vector<unsigned char> bytes;
        cv::imencode(extension, cv::Mat(8, 8, CV_8UC1, cv::Scalar(90)), bytes);
        // The two sizes lie next to each other. PNG puts the width first and JPEG the height,
        // which makes no difference here as both get the same side. The highest byte goes first:
        // 30000 is 0x7530, so a field of 4 bytes becomes 00 00 75 30 and one of 2 bytes 75 30. The
        // pixel data stays that of an 8 by 8 picture.
        for (const std::size_t field : {at, at + width})
            for (int i = 0; i < width; ++i)
                bytes[field + i] = static_cast<unsigned char>(side >> (8 * (width - 1 - i)));
        // Built from a pair of iterators, so that zero bytes within the file do not end the
        // string.
        test::writeFile(folder / name, std::string(bytes.begin(), bytes.end()));
    }

    // Declared before the other members, so it exists when the constructor's body writes the
    // pictures and outlives the rest of the fixture.
    test::TemporaryDirectory folder;
    std::string detector;
    ref_ptr<FeedInput> input;
    std::unique_ptr<nqxml::Document> document;
};

// Each case pairs the inside of "markers" with a part of the message expected for it. A case
// should hold one fault, since the first one met decides the message: the unknown tracker, for
// instance, stands behind a valid camera and detector.
TEST_F(Configuration, RefusesWhatItCannotRunNamingTheFault)
{
    const std::string pattern = "<pattern id='1' image='" + (folder / "missing.png").string() + "'/>";
    // Ends inside the open quote of pattern_size, so each case goes on with the number and closes
    // the quote itself, as in "32'>" or "0'/>".
    const std::string classifier = "<detector type='dashdot'><classifier type='simple' pattern_size='";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "no cameras defined"},
        {camera, "no detector defined"},
        {camera + detector + detector, "detector was defined at least twice"},
        {camera + detector + "<tracker type='kalman'/>", "unknown tracker type 'kalman' specified!"},
        {camera + detector + "<tracker type='simple'><delays min_presence='1'/></tracker>",
         "`delays' node should have a `max_absence' attribute"},
        {camera + "<detector type='edges'/>", "unknown detector type `edges'"},
        {camera + "<detector type='dashdot'><classifier type='deep'/></detector>", "Unknown classifier type `deep'"},
        {camera + classifier + "32'><patern/></classifier></detector>", "Unexpected node `patern'"},
        {camera + classifier + "0'/></detector>", "pattern_size must be at least 1"},
        {camera + classifier + "1025'/></detector>", "pattern_size must be at most 1024, not 1025"},
        {camera + classifier + "99999'/></detector>", "pattern_size must be at most 1024, not 99999"},
        {camera + classifier + "32'>" + pattern + "</classifier></detector>", "missing.png"},
        {"<video_input type='usb'/>" + camera + detector, "unknown videoInput type `usb'"},
        {camera + "<calibration_data video_input='ext_0'><intrinsic fx='1' fy='1' cx='0' cy='0'/></calibration_data>",
         "declaration of two cameras with <calibration_data>  is impossible, please use <camera> instead"},
        {"<calibration_data><intrinsic fx='1' fy='1' cx='0' cy='0'/></calibration_data>" + camera + detector,
         "video input `' is not defined"},
        {"<camera><intrinsic fx='1' fy='1' cx='0' cy='0'/></camera>", "`camera' must have a `video_input' attribute"},
        {camera + detector + "<map><marker id='1'><handler type='lua-handler'/></marker></map>",
         "Unknown handler type `lua-handler'"},
        {"<camera video_input='ext_0' stream='1'><intrinsic fx='auto' fy='auto' cx='0.5' cy='0.5'/></camera>" +
             detector,
         "Cannot init marker's pipeline: Bad stream number or streamInfo"},
        {"<camera video_input='ext_0' stream='1'><intrinsic fx='1' fy='1' cx='0.5' cy='0.5'/></camera>" + detector,
         "Cannot init marker's pipeline: Bad stream number or streamInfo"},
        {camera + kit(plane("small.png")),
         "Figure's image too small! The picture of figure 3 is 300 by 200 pixels, and a target's picture must be at "
         "least 256 by 256 (" + (folder / "small.png").string() + ")"},
        {camera + kit(plane("picture.png", "grid_rows='0' grid_cols='4'")), "grid_rows' of `plane_image' is \"0\""},
        {camera + kit(plane("missing.png")), "missing.png"},
        {camera + kit(plane("claims.png")), "claims.png': the picture claims 30000 by 30000 pixels"},
        {camera + classifier + "32'><pattern id='1' image='" + (folder / "claims.jpg").string() +
             "'/></classifier></detector>",
         "claims.jpg': the picture claims 30000 by 30000 pixels"},
        {camera + kit("<image/>"), "Unexpected node `image'"},
        {camera + kit(repeated(plane(""), 257)),
         "A kit holds at most 256 pictures, each of which takes a while to learn; this one has more"},
    };
    for (const auto& [markers, message] : cases) {
        SCOPED_TRACE(markers);
        // The matcher calls this without arguments. The structured binding gets a capture of its
        // own, as a plain [&] may take one only from C++20 on.
        const auto attempt = [&, &markers = markers] { build(markers); };
        EXPECT_THAT(attempt, Throws<std::exception>(Property(&std::exception::what, HasSubstr(message))));
    }
}

/// Each number is read whole and in its range; a bad one is refused with its attribute and its text as written.
TEST_F(Configuration, RefusesBadNumbersNamingTheAttributeAndTheText)
{
    // Takes the path of the valid pattern picture out of the ready-made detector: 7 is the length
    // of "image='", and the path runs up to the next quote. With a real picture in place, the
    // number under test is the one thing wrong.
    const std::size_t image = detector.find("image='") + 7;
    const std::string pattern = detector.substr(image, detector.find('\'', image) - image);
    // Each argument is put behind the attributes of its element and needs a leading space. The
    // base text holds id='1' and pattern_size='32' once each, which the replacements further down
    // look for.
    const auto dashdot = [&](const std::string& detectorAttributes, const std::string& classifierAttributes = "",
                             const std::string& patternAttributes = "") {
        return "<detector type='dashdot'" + detectorAttributes + "><classifier type='simple' pattern_size='32'" +
               classifierAttributes + "><pattern id='1' image='" + pattern + "'" + patternAttributes +
               "/></classifier></detector>";
    };
    const auto delays = [](const std::string& presence, const std::string& absence) {
        return "<tracker type='simple'><delays min_presence='" + presence + "' max_absence='" + absence +
               "'/></tracker>";
    };
    const auto sized = [&](const std::string& width, const std::string& height, const std::string& rows,
                           const std::string& columns) {
        return kit("<plane_image id='3' phys_width='" + width + "' phys_height='" + height + "' grid_rows='" + rows +
                   "' grid_cols='" + columns + "' filename='" + (folder / "picture.png").string() + "'/>");
    };
    // Besides words, zero and a negative number, these are texts of which a lenient reader would
    // take the front and drop the rest: "16abc" as 16, "1,5" as 1, "2 2" as 2.
    const std::string bad[] = {"nan", "inf", "-inf", "0", "-2", "0x10", "16abc", "", "1,5", "2 2"};
    std::vector<std::tuple<std::string, std::string, std::string>> cases; // Configuration, attribute, text.
    for (const std::string& text : bad) {
        cases.emplace_back(dashdot(" phys_size='" + text + "'"), "phys_size", text);
        cases.emplace_back(dashdot(" physic_size='" + text + "'"), "physic_size", text);
        cases.emplace_back(dashdot("", " max_error='" + text + "'"), "max_error", text);
        // The least presence is not expected to refuse zero or a negative number, so those two are
        // left out; the greatest absence below leaves out zero but still has to refuse -2.
        if (text != "0" && text != "-2")
            cases.emplace_back(detector + delays(text, "0.2"), "min_presence", text);
        if (text != "0")
            cases.emplace_back(detector + delays("0.1", text), "max_absence", text);
        cases.emplace_back(sized(text, "2", "4", "4"), "phys_width", text);
        cases.emplace_back(sized("3", text, "4", "4"), "phys_height", text);
        cases.emplace_back(sized("3", "2", text, "4"), "grid_rows", text);
        cases.emplace_back(sized("3", "2", "4", text), "grid_cols", text);
    }
    // On a single pattern, zero is not among the refused sizes, unlike on the detector. "1e" is an
    // exponent without digits.
    for (const std::string text : {"-1", "nan", "1e"})
        cases.emplace_back(dashdot("", "", " phys_size='" + text + "'"), "phys_size", text);
    // The text to replace must occur: otherwise find gives npos and replace throws
    // std::out_of_range, which ends the test before any case runs.
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    // One above the largest 32-bit int, a number in exponent form, and one below the smallest int.
    for (const std::string text : {"2147483648", "1e10", "-2147483649"}) {
        cases.emplace_back(sized("3", "2", text, "4"), "grid_rows", text);
        cases.emplace_back(replaced(dashdot(""), "id='1'", "id='" + text + "'"), "id", text);
    }
    // The quotes are part of the search, so that digits within the picture's path cannot be hit.
    // Each of these begins with digits that could pass for a whole number.
    for (const std::string text : {"0x10", "16abc", "32.5", "1e2"})
        cases.emplace_back(replaced(dashdot(""), "'32'", "'" + text + "'"), "pattern_size", text);
    cases.emplace_back("<camera video_input='ext_0'><intrinsic fx='0.5.5' fy='auto' cx='0.5' cy='0.5'/></camera>" +
                           detector,
                       "fx", "0.5.5");
    cases.emplace_back("<camera video_input='ext_0'><intrinsic fx='auto' fy='auto' cx='nan' cy='0.5'/></camera>" +
                           detector,
                       "cx", "nan");
    cases.emplace_back("<camera video_input='ext_0' stream='-1'><intrinsic fx='auto' fy='auto' cx='0.5' "
                       "cy='0.5'/></camera>" +
                           detector,
                       "stream", "-1");
    for (const auto& [markers, attribute, text] : cases) {
        SCOPED_TRACE(markers);
        // Cases about the camera's own attributes bring their camera along; the others get the
        // shared one, without which they would fail for want of a camera.
        const std::string configuration = markers.starts_with("<camera") ? markers : camera + markers;
        const auto attempt = [&, &configuration = configuration] { build(configuration); };
        // For phys_width with the text 16abc, the message must hold both "`phys_width' of `" and
        // "is "16abc", and must be", so neither a clipped text nor another attribute passes.
        EXPECT_THAT(attempt, Throws<std::exception>(Property(
                                 &std::exception::what, AllOf(HasSubstr("`" + attribute + "' of `"),
                                                              HasSubstr("is \"" + text + "\", and must be")))));
    }

    // What stream extraction read the same way still reads.
    const ref_ptr<MarkerSystem> system =
        build(camera + dashdot(" phys_size=' +2 '", " max_error='5e-2'") + delays("0.1", "2E-1"));
    // Blanks around the number, a leading plus and an exponent with either letter are thus
    // accepted.
    EXPECT_THAT(system, NotNull());
}

TEST_F(Configuration, FillsInOpenFocalLengthsAndKeepsGivenOnes)
{
    const ref_ptr<MarkerSystem> automatic = build(camera + detector);
    const auto& chosen = automatic->getMarkerPipeline()->getCameraSetup()->getCamera(0).intrinsic;
    EXPECT_DOUBLE_EQ(chosen(0, 0), 1.3763819204711736);
    // Focal lengths are shares of the frame's width and height. For square pixels in a 640 by 480
    // frame, fy is therefore 4/3 of fx: about 1.376 times 640 and 1.835 times 480 both give 881
    // pixels.
    EXPECT_DOUBLE_EQ(chosen(1, 1), 1.3763819204711736 * 640 / 480);
    // Has to stand before the second build, which puts another input into the member.
    EXPECT_EQ(automatic->getVideoInput(), input);

    const ref_ptr<MarkerSystem> given =
        build("<camera video_input='ext_0'><intrinsic fx='1.5' fy='2' cx='0.5' cy='0.5'/></camera>" + detector);
    double projection[16];
    // The matrix is laid out column by column as OpenGL has it, for a near plane at 1 and a far
    // one at 100. The clip range is 2 wide, so the scales are twice the focal lengths, 3 and 4;
    // the depth terms are -(100 + 1) / (100 - 1) and -2 * 100 * 1 / (100 - 1).
    given->getMarkerPipeline()->getCameraSetup()->getCamera(0).getProjectionMatrix(1, 1, 1, 100, projection);
    EXPECT_DOUBLE_EQ(projection[0], 3);
    EXPECT_DOUBLE_EQ(projection[5], 4);
    EXPECT_DOUBLE_EQ(projection[10], -101.0 / 99);
    EXPECT_DOUBLE_EQ(projection[11], -1);
    EXPECT_DOUBLE_EQ(projection[14], -200.0 / 99);
}

TEST_F(Configuration, OrdersCamerasByIdAndTakesTheOnlyInputForCalibrationData)
{
    const std::string intrinsic = "<intrinsic fx='1' fy='1' cx='0.5' cy='0.5'/>";
    // The camera "b" is written first, so finding "a" at index 0 shows that the ids decide the
    // order and not the text.
    const ref_ptr<MarkerSystem> two =
        build("<camera id='b' video_input='ext_0'>" + intrinsic +
              "</camera><camera id='a' video_input='ext_0' stream='0'>" + intrinsic + "</camera>" + detector);
    EXPECT_EQ(two->getMarkerPipeline()->getCameraSetup()->getCamera(0).id, "a");

    // Names no video input, in contrast to the cameras above, and is given the one there is.
    const ref_ptr<MarkerSystem> one = build("<calibration_data>" + intrinsic + "</calibration_data>" + detector);
    EXPECT_EQ(one->getVideoInput(), input);
}

TEST_F(Configuration, ReadsSizesAndSkipsPlanesWithoutPicture)
{
    std::string patterns = detector;
    // 13 is the length of "phys_size='2'". This checks that the other spelling, physic_size, sets
    // the same value.
    patterns.replace(patterns.find("phys_size='2'"), 13, "physic_size='5'");
    const ref_ptr<MarkerSystem> dashDot = build(camera + patterns);
    EXPECT_EQ(static_cast<DashDotDetector&>(*dashDot->getMarkerPipeline()->getDetector()).getPhysSize(), 5);
    std::string largest = detector;
    // 1024 is the largest size taken; 1025 is among the refused cases above.
    largest.replace(largest.find("pattern_size='32'"), 17, "pattern_size='1024'");
    EXPECT_NO_THROW(build(camera + largest));

    // Two planes, the first without a file name: one figure must remain, and the missing picture
    // is no error.
    const ref_ptr<MarkerSystem> image = build(camera + kit(plane("") + plane("picture.png"), " max_trackables='2'"));
    // From here on the name hides the fixture's kit function. The cast is unchecked and relies on
    // type='image' having made an ImageDetector.
    const auto& kit = static_cast<ImageDetector&>(*image->getMarkerPipeline()->getDetector()).getKit();
    EXPECT_EQ(kit->getFigures().size(), 1u);
    EXPECT_EQ(kit->getMaxTrackables(), 2);
}

} // namespace
