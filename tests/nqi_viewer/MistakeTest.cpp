// The usual mistakes of a package's author, each of which used to give an empty view and no word: the viewer names
// the file, the target or the function that it concerns.

#include "Desktop.h"
#include "support/ArScenes.h"
#include "support/Ffmpeg.h"
#include "support/Files.h"
#include "support/Packages.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <functional>

using namespace test;
using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;

namespace {

// The drawn marker and its pose below take the same size, so that the two agree on the unit of
// length.
constexpr double markerSize = 2; // As the sample's configuration says.

// Changes the first occurrence only. When the text is not found, the assertion marks the test as
// failed and leaves this function alone, with the text unchanged; the caller goes on. So a sample
// that no longer holds the text cannot pass for a changed one. ASSERT_NE returns without a value,
// which is why this returns void.
void replace(std::string& text, const std::string& what, const std::string& by)
{
    const auto at = text.find(what);
    ASSERT_NE(at, std::string::npos) << what;
    text.replace(at, what.size(), by);
}

/// The line of the script at which the text that is added to the sample's script starts.
int addedLine(const PackageFiles& files)
{
    // The callers pass the package already changed, so the newlines of the added text count too:
    // the result is the number of the line after the last newline, and they subtract from it to
    // get back to the line they mean.
    const std::string& script = files.at("main.lua");
    return int(std::count(script.begin(), script.end(), '\n')) + 1;
}

/// A disc in the middle of a pattern picture, which looks the same in every turn.
cv::Mat roundMask()
{
    // The disc is the non-zero part of the mask, the part that setTo() paints when the picture is
    // made from it.
    cv::Mat mask = cv::Mat::zeros(64, 64, CV_8UC1);
    cv::circle(mask, {32, 32}, 16, cv::Scalar(255), cv::FILLED);
    return mask;
}

std::string encodePng(const cv::Mat& picture)
{
    // Encoded in memory, since a package's files are held as strings until the package is written.
    // The pair of iterators carries the length, so the zero bytes within a PNG are kept.
    std::vector<uchar> bytes;
    cv::imencode(".png", picture, bytes);
    return {bytes.begin(), bytes.end()};
}

/// The picture of a camera that sees the sample's marker, so that its handlers are called.
void writeMarkerCamera(const fs::path& file)
{
    // 480 rows by 640 columns; OpenCV orders the channels blue, green, red, so the desk is blue.
    cv::Mat desk(480, 640, CV_8UC3, cv::Scalar(200, 120, 60));
    ar::drawTarget(desk, ar::dashDotMarker(1, markerSize), ar::facingPose(markerSize, 200, 20, 30, 0, {300, 250}));
    // imwrite() chooses the format by the file's extension, so the name given has to end in one
    // that it knows.
    cv::imwrite(file.string(), desk);
}

// One row of the table below. The test calls make on a fresh copy of the sample's files, then
// builds the package, then calls unsign if there is one, and last calls says with the same changed
// files, so that an expected text can hold a line number counted in them.
struct Mistake {
    const char* what;
    std::function<void(PackageFiles&)> make;
    /// What the log must say, given the changed package.
    std::function<std::vector<std::string>(const PackageFiles&)> says;
    /// What is changed in the package's folder once it is signed, if anything.
    std::function<void(const fs::path&)> unsign = {};
};

const Mistake mistakes[] = {
    {"a misspelt config attribute",
     [](PackageFiles& files) { files["package.xml"] = R"(<package version="2.0" cnofig="ar.xml" cert="cert.pem"/>)"; },
     [](const PackageFiles&) {
         // One misspelling gives two complaints: the attribute that is needed is gone, and one
         // that is not known has come.
         return std::vector<std::string>{"package.xml has no `config' attribute", "unknown attribute `cnofig'"};
     }},
    {"a configuration that is not well-formed, shown in the box with its line and reason",
     [](PackageFiles& files) { replace(files["ar.xml"], "<far>100</far>", "<far>100</far>\n<!-- near -- far -->"); },
     [](const PackageFiles& files) {
         const std::string& text = files.at("ar.xml");
         const auto line = std::count(text.begin(), text.begin() + text.find("<!-- near"), '\n') + 1;
         return std::vector<std::string>{"Caught exception: ar.xml: Failed to parse XML: line " + std::to_string(line) +
                                         ": Double hyphen within comment"};
     }},
    {"an unsigned package, whose box says how to sign it", [](PackageFiles&) {},
     [](const PackageFiles&) {
         return std::vector<std::string>{"Caught exception: The package's certificate 'cert.pem' is missing; "
                                         "tools/make-package --author NAME DIRECTORY signs one"};
     },
     [](const fs::path& package) { fs::remove(package / "cert.pem"); }},
    {"a handler of a marker that no pattern has, and a pattern without handler",
     [](PackageFiles& files) {
         // Both ids change, and to different numbers, so that neither side finds its partner:
         // pattern 7 keeps its picture but has no handler, and handler 8 has no pattern.
         replace(files["ar.xml"], R"(<pattern id="1")", R"(<pattern id="7")");
         replace(files["ar.xml"], R"(<marker id="1">)", R"(<marker id="8">)");
     },
     [](const PackageFiles&) {
         return std::vector<std::string>{"ar.xml: the handler of marker 8 is never called",
                                         "ar.xml: target 7 (patterns/marker1.png) has no handler"};
     }},
    {"a misspelt element of the configuration",
     [](PackageFiles& files) { replace(files["ar.xml"], "<far>100</far>", "<fra>100</fra>"); },
     [](const PackageFiles&) {
         return std::vector<std::string>{"ar.xml: <fra> is no element of <markers>, and is ignored; its elements are "
                                         "<video_input>, <camera>"};
     }},
    {"two patterns alike, and a pattern like itself turned",
     [](PackageFiles& files) {
         files["patterns/twin.png"] = files.at("patterns/marker1.png");
         // A white square with a black disc. The sum is a matrix expression, which has to become a
         // Mat before setTo() can paint it.
         files["patterns/round.png"] = encodePng(cv::Mat(cv::Mat::zeros(64, 64, CV_8UC1) + 255).setTo(0, roundMask()));
         replace(files["ar.xml"], R"(<pattern id="1" image="patterns/marker1.png"/>)",
                 R"(<pattern id="1" image="patterns/marker1.png"/><pattern id="2" image="patterns/twin.png"/>)"
                 R"(<pattern id="3" image="patterns/round.png"/>)");
     },
     [](const PackageFiles&) {
         // A view may differ from its pattern by up to 5%, so two patterns less than 10% apart can
         // both match one view. The twin is a copy of the same bytes, hence 0%.
         return std::vector<std::string>{"The classifier's patterns 1 (patterns/marker1.png) and 2 (patterns/twin.png) "
                                         "differ in 0% of their pixels, less than "
                                         "twice the max_error of 5%, so that a view of one may be read as the other",
                                         "The classifier's pattern 3 (patterns/round.png) turned by a quarter differs "
                                         "from itself in 0% of its pixels"};
     }},
    {"a model whose texture the package lacks",
     [](PackageFiles& files) {
         // The changed model goes into a folder of its own, so that the two places searched
         // differ: the name as the model gives it, and the same name beside the model. The
         // sample's own crate.osgt stays as it is.
         std::string model = files.at("crate.osgt");
         replace(model, "crate.png", "wood.png");
         files["models/crate.osgt"] = model;
         // The added text begins with a newline so that it starts on a line of its own even if the
         // script does not end with one.
         files["main.lua"] += "\nlocal model = osgReader:readNodeFile('models/crate.osgt')\n";
     },
     [](const PackageFiles&) {
         return std::vector<std::string>{"'models/crate.osgt' names 'wood.png', which the package lacks: looked for "
                                         "'wood.png', 'models/wood.png'"};
     }},
    {"a font that the package lacks, and one that is no font",
     [](PackageFiles& files) {
         files["main.lua"] += "\nlocal missing = osgReader:readFontFile('fonts/caption.ttf')\n"
                              "local wrong = osgReader:readFontFile('camera.lua')\n";
     },
     [](const PackageFiles&) {
         return std::vector<std::string>{"no file `fonts/caption.ttf' to read as a font",
                                         "file `camera.lua' cannot be read as a font"};
     }},
    {"a model that the package lacks",
     [](PackageFiles& files) { files["main.lua"] += "\nlocal model = osgReader:readNodeFile('models/boat.osgt')\n"; },
     [](const PackageFiles&) { return std::vector<std::string>{"no file `models/boat.osgt' to read as a model"}; }},
    {"an MP3 sound",
     [](PackageFiles& files) {
         // The sound comes back as bytes and not as a named file, so -f has to tell ffmpeg the
         // format.
         files["sounds/chime.mp3"] = ffmpeg("-f lavfi -i sine=frequency=440:duration=0.5 -c:a libmp3lame -f mp3");
         files["main.lua"] += "\nlocal bytes = std.stringstream()\narchive:loadFile('sounds/chime.mp3', bytes)\n"
                              "local sound = NQosgAV.createAudioSource(bytes)\n";
     },
     [](const PackageFiles&) {
         // The script hands over a stream and no name, yet the record has to name the file that
         // the stream was loaded from.
         return std::vector<std::string>{"Cannot create audio source!",
                                         "\"sounds/chime.mp3\": it is neither a RIFF WAVE nor an Ogg Vorbis file"};
     }},
    {"an error in a per-frame function",
     [](PackageFiles& files) {
         // This compiles and loads; it fails only when the function is called and indexes a nil
         // local.
         files["main.lua"] += "\nnqar:handleEvents(2, function()\n    local missing\n    return missing.field\nend)\n";
     },
     [](const PackageFiles& files) {
         const int line = addedLine(files) - 4; // The line of "function()".
         // Two texts, so that whatever the log puts between the prefix and Lua's reason is left
         // open.
         return std::vector<std::string>{"The per-frame function of main.lua:" + std::to_string(line) + " failed: ",
                                         "attempt to index local 'missing'"};
     }},
    {"a launch function that the script lacks",
     [](PackageFiles& files) { replace(files["ar.xml"], "<launch>onMarkerFound<", "<launch>onMarkerFond<"); },
     [](const PackageFiles&) {
         // Both records hold this text, so the level in front is part of what is looked for;
         // without it, one record would satisfy both.
         const std::string problem = "`onMarkerFond', which ar.xml names in <launch> for main.lua, is nil, not a "
                                     "function";
         // At the load, and when the marker is found.
         return std::vector<std::string>{"[warning] " + problem, "[nq_nqi.nqi.LuaMarkerHandler] [error] " + problem};
     }},
    {"an init function that the script lacks",
     [](PackageFiles& files) { replace(files["ar.xml"], "<launch>onMarkerFound</launch>", "<init>setpu</init>"); },
     [](const PackageFiles&) {
         return std::vector<std::string>{"`setpu', which ar.xml names in <init> for main.lua, is nil, not a function"};
     }},
};

// GoogleTest finds this by the argument's namespace, so it has to stand in the same one as the
// type. Without it, a case would be printed as the raw bytes of the struct.
void PrintTo(const Mistake& mistake, std::ostream* stream)
{
    *stream << mistake.what;
}

// The members are built before the constructor's body runs, so the folder exists when the picture
// is written into it. The viewer is local to the test's body, and so has ended before the folder
// goes.
class Mistakes : public testing::TestWithParam<Mistake> {
protected:
    Mistakes() { writeMarkerCamera(folder / "camera.png"); }

    TemporaryDirectory folder;
    Desktop desktop;
};

TEST_P(Mistakes, AreNamedInTheLog)
{
    PackageFiles files = sampleFiles("dashdot");
    GetParam().make(files);
    makeDirectoryPackage(folder / "package", files);
    // Only after the package is made, as the certificate to remove has to be there first.
    if (GetParam().unsign)
        GetParam().unsign(folder / "package");
    RunningViewer viewer({(folder / "package").string()}, {{"NQ_CAMERAS", (folder / "camera.png").string()}});

    Region play{};
    // The wait also stops when the viewer has ended, so that a crash is reported at once and not
    // after the whole patience; the next assertion tells the two outcomes apart. Even the unsigned
    // package and the configuration that is not well-formed have to get as far as the start
    // button.
    ASSERT_TRUE(waitUntil([&] {
        const Screenshot shot = desktop.shoot();
        play = shot.bounds(playTriangle);
        return shot.count(playTriangle) > visible || !viewer.running();
    })) << viewer.log();
    ASSERT_TRUE(viewer.running()) << viewer.log();
    desktop.click(play.x + play.width / 2, play.y + play.height / 2);

    // The log grows while it is read, so the wait for a text reads it anew each time. The order of
    // the texts is not checked, and one that is missing does not keep the others from being looked
    // for. The viewer's destructor ends it.
    for (const std::string& text : GetParam().says(files))
        EXPECT_TRUE(waitUntil([&] { return viewer.log().find(text) != std::string::npos; })) << text << "\n"
                                                                                             << viewer.log();
}

// The cases are named by their place in the table: the first is
// OfAuthors/Mistakes.AreNamedInTheLog/0. A row put in between renumbers those after it.
INSTANTIATE_TEST_SUITE_P(OfAuthors, Mistakes, testing::ValuesIn(mistakes));

} // namespace

namespace {

/// What build/nqlua_run shows of a package folder's scripts, with no signing, packing or start.
struct FolderRun {
    const char* what;
    std::function<void(PackageFiles&)> make;
    bool seesMarker; ///< With the camera picture of the marker, or with none.
    // Called after make, with the changed files, as in the table of mistakes.
    std::function<std::vector<std::string>(const PackageFiles&)> says;
    bool endsByItself; ///< With status 1, after a failure at the load.
};

const FolderRun folderRuns[] = {
    {"the sample, which loads camera.lua, with no camera named", [](PackageFiles&) {}, false,
     [](const PackageFiles&) {
         return std::vector<std::string>{"NQ_CAMERAS names no camera: the package sees a black picture",
                                         "Loading scene Done!"};
     },
     false},
    {"the sample with a camera that sees its marker", [](PackageFiles&) {}, true,
     [](const PackageFiles&) { return std::vector<std::string>{"[nq_nqi.lua] [info] marker 1 found"}; }, false},
    {"an error in a per-frame function",
     [](PackageFiles& files) {
         // Unlike the script that does not compile, this one loads, so the program has to report
         // the failure and run on.
         files["main.lua"] += "\nnqar:handleEvents(2, function()\n    local missing\n    return missing.field\nend)\n";
     },
     true,
     [](const PackageFiles& files) {
         const int line = addedLine(files) - 4;
         return std::vector<std::string>{"The per-frame function of main.lua:" + std::to_string(line) + " failed: ",
                                         "attempt to index local 'missing'"};
     },
     false},
    {"a script that does not compile", [](PackageFiles& files) { files["main.lua"] += "\nlocal x = = 1\n"; }, false,
     [](const PackageFiles& files) {
         // The added text has two newlines. After a script of 40, addedLine() gives 43, and 43 - 1
         // = 42 is the line with the second equals sign.
         return std::vector<std::string>{"main.lua:" + std::to_string(addedLine(files) - 1) + ": unexpected symbol"};
     },
     true},
};

void PrintTo(const FolderRun& run, std::ostream* stream)
{
    *stream << run.what;
}

// Without a Desktop, as this test clicks nothing and looks at no picture: the log and the exit
// status tell all it checks.
class FolderRuns : public testing::TestWithParam<FolderRun> {
protected:
    FolderRuns() { writeMarkerCamera(folder / "camera.png"); }

    TemporaryDirectory folder;
};

TEST_P(FolderRuns, ShowTheScriptsRecordsAtOnce)
{
    PackageFiles files = sampleFiles("dashdot");
    GetParam().make(files);
    // Unsigned: the runner does not verify.
    makeDirectoryPackage(folder / "package", files);
    fs::remove(folder / "package" / "cert.pem");
    // The variable is passed in both cases, and is empty when no camera is to be named.
    const std::string camera = GetParam().seesMarker ? (folder / "camera.png").string() : "";
    RunningViewer run({(folder / "package").string()}, {{"NQ_CAMERAS", camera}}, buildDir() / "nqlua_run");

    for (const std::string& text : GetParam().says(files))
        EXPECT_TRUE(waitUntil([&] { return run.log().find(text) != std::string::npos; })) << text << "\n" << run.log();
    // Checked after the waits, since the absence of a text from a log that is still empty would
    // show nothing.
    EXPECT_THAT(run.log(), Not(HasSubstr("Bad camera id")));
    if (GetParam().endsByItself) {
        // A run that does not end within the patience gives -1, so this fails for a hang as well
        // as for another status.
        EXPECT_EQ(run.waitForExit(), 1) << run.log();
    } else {
        // Asked before close(), because a status of 0 alone would not tell a run that ended early
        // by itself from one that ended when asked.
        EXPECT_TRUE(run.running()) << run.log();
        EXPECT_EQ(run.close(), 0) << run.log();
    }
}

INSTANTIATE_TEST_SUITE_P(OfAuthors, FolderRuns, testing::ValuesIn(folderRuns));

} // namespace
