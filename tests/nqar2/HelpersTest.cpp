#include "nqar2/DashDotDetector.h"
#include "nqar2/ImageDetector.h"
#include "nqar2/ImageOps.h"
#include "nqar2/PatternClassifier.h"
#include "nqar2/VideoServer.h"
#include "nqar2/base/Exception.h"
#include "support/ArScenes.h"
#include "support/Wait.h"

#include <gmock/gmock.h>
#include <opencv2/imgproc.hpp>

#include <array>
#include <functional>
#include <numbers>
#include <random>

using namespace nqar;
using namespace testing;

namespace {

TEST(ImageOps, ConvertTurnAndIntersect)
{
    Image grey;
    EXPECT_THAT([&] { toGrayscale(Image(cv::Mat(2, 2, CV_8UC2)), grey); },
                ThrowsMessage<Exception>("Cannot grayscale image"));
    const Image rgb(cv::Mat(1, 1, CV_8UC3, cv::Scalar(255, 0, 0)), Image::Format::RGB);
    toGrayscale(rgb, grey);
    EXPECT_EQ(grey.getMat().at<unsigned char>(0, 0), 76); // Red, weighted as red.

    const Image source(cv::Mat_<unsigned char>({2, 3}, {1, 2, 3, 4, 5, 6}));
    Image turned, back;
    rotate90(source, turned, false);
    EXPECT_EQ(turned.getMat().size(), cv::Size(2, 3));
    EXPECT_EQ(turned.getMat().at<unsigned char>(0, 0), 3); // Counter-clockwise: the last column comes up.
    rotate90(turned, back, true);
    EXPECT_EQ(cv::countNonZero(back.getMat() != source.getMat()), 0);

    cv::Point2f point(-1, -1);
    EXPECT_FALSE(intersectLines({0, 0}, {1, 1}, {0, 1}, {2, 3}, point));
    EXPECT_EQ(point, cv::Point2f(-1, -1));
    EXPECT_TRUE(intersectLines({0, 0}, {2, 2}, {0, 2}, {2, 0}, point));
    EXPECT_EQ(point, cv::Point2f(1, 1));
}

TEST(ImageOps, EulerAnglesAreTheInverseOfRodrigues)
{
    for (const cv::Vec3d& rotation : {cv::Vec3d(0.1, 0.2, 0.3), {-1.2, 0.4, 2.5}, {0, 0, 3}, {1.4, -0.2, 0}}) {
        SCOPED_TRACE(rotation);
        const cv::Vec3d back(eulerToRodrigues(rodriguesToEuler(cv::Mat(rotation))));
        EXPECT_LT(test::ar::angleBetween(back, rotation), 1e-9);
    }
}

/// The dash-dot marks of one drawn shape.
DashDotDetector::ShapeMeasures shapeOf(const std::function<void(cv::Mat&)>& draw)
{
    cv::Mat binary(100, 100, CV_8UC1, cv::Scalar(0));
    draw(binary);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    return DashDotDetector::measureShape(contours.at(0));
}

TEST(DashDotMarks, MeasureShapesOfEveryDirection)
{
    const auto diagonal = shapeOf([](cv::Mat& image) { cv::line(image, {20, 20}, {70, 70}, 255, 5); });
    EXPECT_NEAR(diagonal.angle, std::numbers::pi / 4, 0.01);
    EXPECT_GT(diagonal.major / diagonal.minor, 2);
    const auto other = shapeOf([](cv::Mat& image) { cv::line(image, {20, 70}, {70, 20}, 255, 5); });
    EXPECT_NEAR(other.angle, 3 * std::numbers::pi / 4, 0.01);
    const auto flat = shapeOf([](cv::Mat& image) { cv::line(image, {10, 50}, {90, 50}, 255, 1); });
    EXPECT_EQ(flat.n, 0); // No area: neither dot nor dash.
}

TEST(DashDotMarks, LinkDashesOnlyToDotsOfTheirFamilyBeyondBothEnds)
{
    cv::Mat picture(100, 200, CV_8UC1, cv::Scalar(0));
    cv::rectangle(picture, cv::Rect(40, 48, 40, 4), 255, cv::FILLED); // From 40 to 79: its dots near 30 and 90.
    cv::circle(picture, {30, 50}, 3, 255, cv::FILLED);
    cv::circle(picture, {90, 50}, 3, 255, cv::FILLED);
    cv::rectangle(picture, cv::Rect(120, 48, 40, 4), 255, cv::FILLED); // One dot only.
    cv::circle(picture, {110, 50}, 3, 255, cv::FILLED);
    Image binary(picture);
    DashDotDetector::DotIndex index(picture.cols, picture.rows);
    std::vector<DashDotDetector::Dash> dashes;
    std::vector<DashDotDetector::Dot> dots;
    DashDotDetector::extractMarks(index, binary, dashes, dots);
    ASSERT_EQ(dashes.size(), 1u);
    ASSERT_EQ(dots.size(), 2u);
    EXPECT_NEAR(dots[dashes[0].dotA].x + dots[dashes[0].dotB].x, 120, 1);
}

/// Which dashes a picture's marks link, each with the sum of its two dots' x: a dash 40 pixels long with its dots
/// 10 pixels beyond its ends, drawn where each scene says, in a picture of that size.
std::vector<double> linkedDashes(const std::function<void(cv::Mat&)>& draw, cv::Size size)
{
    cv::Mat picture(size, CV_8UC1, cv::Scalar(0));
    draw(picture);
    Image binary(picture);
    DashDotDetector::DotIndex index(picture.cols, picture.rows);
    std::vector<DashDotDetector::Dash> dashes;
    std::vector<DashDotDetector::Dot> dots;
    DashDotDetector::extractMarks(index, binary, dashes, dots);
    std::vector<double> sums;
    for (const auto& dash : dashes)
        sums.push_back(dots[dash.dotA].x + dots[dash.dotB].x);
    return sums;
}

void markWithDots(cv::Mat& picture, int left, int y, int colour)
{
    cv::rectangle(picture, cv::Rect(left, y - 2, 40, 4), colour, cv::FILLED);
    cv::circle(picture, {left - 10, y}, 3, colour, cv::FILLED);
    cv::circle(picture, {left + 50, y}, 3, colour, cv::FILLED);
}

TEST(DashDotMarks, TellFamiliesApartAsTheContourTreeNestsThem)
{
    const struct {
        const char* what;
        std::function<void(cv::Mat&)> draw;
        std::vector<double> sums;
    } scenes[] = {
        {"dark marks on the paper", [](cv::Mat& picture) { markWithDots(picture, 100, 60, 255); }, {240}},
        {"one dot in a hole of a dark square whose centre lies far from it",
         [](cv::Mat& picture) {
             markWithDots(picture, 100, 60, 255);
             cv::rectangle(picture, cv::Rect(145, 30, 60, 60), 255, cv::FILLED);
             cv::rectangle(picture, cv::Rect(146, 52, 16, 16), 0, cv::FILLED);
             cv::circle(picture, {150, 60}, 3, 255, cv::FILLED);
         },
         {}},
        {"light marks in one dark field, as holes of one blob",
         [](cv::Mat& picture) {
             cv::rectangle(picture, cv::Rect(60, 30, 130, 60), 255, cv::FILLED);
             markWithDots(picture, 100, 60, 0);
         },
         {240}},
        {"light marks in two dark fields joined by one pixel at their corners",
         [](cv::Mat& picture) {
             cv::rectangle(picture, cv::Rect(60, 30, 82, 60), 255, cv::FILLED);
             cv::rectangle(picture, cv::Rect(143, 30, 60, 60), 255, cv::FILLED);
             picture.at<std::uint8_t>(90, 142) = 255;
             markWithDots(picture, 100, 60, 0);
         },
         {240}},
        {"light marks whose one dot lies in another dark field",
         [](cv::Mat& picture) {
             cv::rectangle(picture, cv::Rect(60, 30, 82, 60), 255, cv::FILLED);
             cv::rectangle(picture, cv::Rect(143, 30, 60, 60), 255, cv::FILLED);
             markWithDots(picture, 100, 60, 0);
         },
         {}},
    };
    // A small image and one larger than a frame of 1280 by 720, whose families are found by other means.
    for (const cv::Size size : {cv::Size(240, 120), cv::Size(1300, 800)})
        for (const auto& scene : scenes) {
            SCOPED_TRACE(std::string(scene.what) + ", " + std::to_string(size.width) + " by " +
                         std::to_string(size.height));
            const auto sums = linkedDashes(scene.draw, size);
            ASSERT_EQ(sums.size(), scene.sums.size());
            for (std::size_t dash = 0; dash < sums.size(); ++dash)
                EXPECT_NEAR(sums[dash], scene.sums[dash], 1);
        }
}

/// Each linked dash of the binary picture, in order: its centre, half-length vector and the centres of its two dots.
std::vector<std::array<double, 8>> linkedMarks(const cv::Mat& picture)
{
    Image binary(picture.clone());
    DashDotDetector::DotIndex index(picture.cols, picture.rows);
    std::vector<DashDotDetector::Dash> dashes;
    std::vector<DashDotDetector::Dot> dots;
    DashDotDetector::extractMarks(index, binary, dashes, dots);
    std::vector<std::array<double, 8>> marks;
    for (const auto& dash : dashes) {
        const auto& a = dots[dash.dotA];
        const auto& b = dots[dash.dotB];
        marks.push_back({dash.x, dash.y, dash.dx, dash.dy, a.x, a.y, b.x, b.y});
    }
    std::sort(marks.begin(), marks.end());
    return marks;
}

TEST(DashDotMarks, AreTheSameInAFrameLargerThan1280By720AsInASmallOne)
{
    // Over the larger frame only the regions that can be marks are followed, and their families come from the runs,
    // where the contour tree gives both in the smaller: the same marks must come. Markers of many
    // sizes over clutter, as dark marks and as the holes of a dark field.
    const cv::Size small(640, 360);
    test::ar::Camera camera(small);
    cv::Mat picture = test::ar::clutter(small, 5);
    for (int marker = 0; marker < 8; ++marker)
        test::ar::drawTarget(picture, test::ar::dashDotMarker(1 + marker % 3, 2),
                             test::ar::facingPose(2, 24 + 22 * marker, 17.0 * marker, 8.0 * marker, 40.0 * marker,
                                                  {60 + 72.0 * marker, 90 + 25.0 * (marker % 4)}, camera),
                             camera);
    cv::Mat grey, wide, narrow;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(grey, CV_32F);
    cv::blur(grey, wide, {16, 16});
    cv::blur(grey, narrow, {2, 2});
    const cv::Mat dark = wide - narrow > 12;
    for (const cv::Mat& marks : {dark, cv::Mat(~dark)}) {
        cv::Mat framed = marks.clone();
        cv::rectangle(framed, cv::Rect({}, small), 0); // The border that the search leaves unmarked.
        cv::Mat large(800, 1300, CV_8UC1, cv::Scalar(0));
        framed.copyTo(large(cv::Rect({}, small)));
        const auto expected = linkedMarks(framed);
        EXPECT_GE(expected.size(), 24u) << "too few marks to tell"; // Most markers give their four dashes.
        EXPECT_EQ(linkedMarks(large), expected);
    }
}

TEST(DashDotDetector, ReportsNothingInFramesTooSmallForAMarker)
{
    struct Collect : Detector::Callback {
        void onObjects(const ref_ptr<Detector::Frame>& frame) override { frames.push_back(frame); }
        std::vector<ref_ptr<Detector::Frame>> frames;
    };
    const ref_ptr<test::ar::FeedInput> input(new test::ar::FeedInput({7, 7}));
    const ref_ptr<DashDotDetector> detector(new DashDotDetector(new SimpleClassifier(16)));
    const ref_ptr<Collect> collect(new Collect);
    detector->addCallback(collect);
    cv::Mat speck(7, 7, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::circle(speck, {3, 3}, 2, cv::Scalar(0, 0, 0), cv::FILLED);
    ASSERT_TRUE(detector->detectFrame(input->makeFrame(speck, 0)));
    ASSERT_EQ(collect->frames.size(), 1u);
    ASSERT_EQ(collect->frames[0]->objects.size(), 1u);
    EXPECT_THAT(collect->frames[0]->objects[0]->objects, IsEmpty());
}

TEST(SimpleClassifier, AnswersTheBestTurnBelowTheMaximumError)
{
    SimpleClassifier classifier(32);
    const cv::Mat pattern = test::ar::dashDotPattern(1);
    classifier.addPattern(Image(pattern), 1, 3);
    PatternClassifier::Result result{-5, -5, -5};
    for (int turns = 0; turns < 4; ++turns) {
        SCOPED_TRACE(turns);
        cv::Mat shown;
        cv::resize(pattern, shown, {32, 32}, 0, 0, cv::INTER_AREA);
        for (int turn = 0; turn < turns; ++turn)
            cv::rotate(shown, shown, cv::ROTATE_90_COUNTERCLOCKWISE);
        Image image(shown.clone());
        ASSERT_TRUE(classifier.classify(image, result));
        EXPECT_EQ(result.id, 1);
        EXPECT_EQ(result.rotation, turns);
        EXPECT_EQ(result.physSize, 3);
    }
    Image blank(cv::Mat(32, 32, CV_8UC1, cv::Scalar(255)));
    cv::rectangle(blank.getMat(), cv::Rect(0, 0, 16, 32), 0, cv::FILLED);
    result = {-5, -5, -5};
    EXPECT_FALSE(classifier.classify(blank, result));
    EXPECT_EQ(result.id, -5);

    classifier.setMaxError(0);
    Image exact(cv::Mat(32, 32, CV_8UC1, cv::Scalar(0)));
    cv::resize(pattern, exact.getMat(), {32, 32}, 0, 0, cv::INTER_CUBIC);
    EXPECT_FALSE(classifier.classify(exact, result));
}

/// A marker seen steeply has its picture foreshortened to a pixel or so a cell across the tilt's axis, where the
/// lens's blur and the pixels' width spread each cell over its neighbours: a light cell between dark ones is then
/// darker than the paper, though lighter than halfway to the print. It is read, in every turn, and its mirror image
/// is read as nothing; at Otsu's level, 5 of these 12 pictures were not read.
TEST(SimpleClassifier, ReadsAPictureBlurredAlongTheAxisThatATiltForeshortens)
{
    SimpleClassifier classifier(32);
    const std::array<int, 3> ids{1, 2, 3};
    for (const int id : ids)
        classifier.addPattern(Image(test::ar::dashDotPattern(id)), id, 0);
    // In cells: a camera's blur of 0.7 pixels and its pixels' width, at 1.25 pixels a cell, and at 5 across.
    constexpr double blurAlong = 0.6, blurAcross = 0.15;
    for (const int id : ids)
        for (const double axisDegrees : {0.0, 30.0, 90.0, 135.0}) {
            SCOPED_TRACE(testing::Message() << "pattern " << id << " blurred along " << axisDegrees << " degrees");
            cv::Mat picture = test::ar::dashDotPattern(id);
            const double cell = picture.cols / 7.0;
            // Paper and print as a camera shows them.
            picture.convertTo(picture, CV_8U, (235 - 40) / 255.0, 40);
            const cv::Point2f centre(picture.cols / 2.0f, picture.rows / 2.0f);
            const cv::Mat toAxis = cv::getRotationMatrix2D(centre, axisDegrees, 1);
            cv::Mat along, blurred, seen;
            cv::warpAffine(picture, along, toAxis, picture.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            cv::GaussianBlur(along, along, {0, 0}, blurAlong * cell, blurAcross * cell, cv::BORDER_REPLICATE);
            cv::warpAffine(along, blurred, toAxis, picture.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                           cv::BORDER_REPLICATE);
            cv::resize(blurred, seen, {32, 32}, 0, 0, cv::INTER_AREA);
            for (int turns = 0; turns < 4; ++turns) {
                SCOPED_TRACE(turns);
                cv::Mat turned = seen.clone(), mirrored;
                for (int turn = 0; turn < turns; ++turn)
                    cv::rotate(turned, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
                cv::flip(turned, mirrored, 1);
                PatternClassifier::Result result;
                Image view(turned.clone());
                ASSERT_TRUE(classifier.classify(view, result));
                EXPECT_EQ(result.id, id);
                EXPECT_EQ(result.rotation, turns);
                Image mirror(mirrored);
                EXPECT_FALSE(classifier.classify(mirror, result)) << "read as " << result.id;
            }
        }
}

TEST(ImageKit, ScalesItsModelsAndBlursOnlyOnce)
{
    const ref_ptr<ImageKit> kit(new ImageKit);
    ImageKit::Figure figure(1, Image(test::ar::naturalPicture(4)), {3.2f, 2.4f}, {4, 4}, kit.get());
    // The picture's corners are the outer edges of the models' corner pixels.
    EXPECT_EQ(figure.getDetectionCorners()[2], cv::Point2f(255.5f, 191.5f));
    ImageKit::FigureData& data = figure.getData();
    EXPECT_EQ(data.blurCache.at(0).size(), cv::Size(512, 384));
    EXPECT_EQ(data.corners[0], cv::Point2f(-0.5f, -0.5f));
    EXPECT_EQ(data.corners[2], cv::Point2f(511.5f, 383.5f));
    EXPECT_FALSE(data.modelPoints.empty());
    for (const auto& [size, kernel] : {std::pair(1.9f, 0), {2.0f, 3}, {4.2f, 5}, {6.0f, 7}, {100.0f, 23}}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(data.getBlurred(size).data, data.blurCache.at(kernel).data);
    }
    EXPECT_EQ(data.blurCache.size(), 12u);

    EXPECT_THAT(
        [&] {
            ImageKit::Figure(2, Image(cv::Mat(255, 300, CV_8UC1, cv::Scalar(0))), {1, 1}, {1, 1}, kit.get());
        },
        ThrowsMessage<Exception>(testing::StartsWith("Figure's image too small! The picture of figure 2 is 300 by 255 "
                                                     "pixels")));
}

TEST(ImageKit, TracksTheCornersOfTheCellsInTurnWeakestFirst)
{
    // A grid of 2 by 2 cells of 128 pixels inside the margin of 16, with dots of falling contrast: three in cell 0,
    // one in cell 1, none in cell 2 and two in cell 3.
    struct Dot {
        cv::Point2f centre;
        int grey;
    };
    const Dot strong0{{50, 40}, 250}, middle0{{110, 60}, 170}, weak0{{60, 120}, 90};
    const Dot only1{{200, 80}, 200}, strong3{{180, 180}, 250}, weak3{{240, 240}, 120};
    cv::Mat picture(288, 288, CV_8UC1, cv::Scalar(0));
    for (const Dot& dot : {strong0, middle0, weak0, only1, strong3, weak3})
        cv::rectangle(picture, cv::Rect(int(dot.centre.x) - 1, int(dot.centre.y) - 1, 3, 3), cv::Scalar(dot.grey),
                      cv::FILLED);
    const ref_ptr<ImageKit> kit(new ImageKit);
    ImageKit::Figure figure(1, Image(picture), {1, 1}, {2, 2}, kit.get());

    const std::vector<std::pair<Dot, int>> order{{weak0, 0},   {only1, 1},   {weak3, 3},
                                                 {middle0, 0}, {strong3, 3}, {strong0, 0}};
    const auto& points = figure.getData().modelPoints;
    ASSERT_EQ(points.size(), order.size());
    for (std::size_t index = 0; index < order.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_LT(cv::norm(points[index].pt - order[index].first.centre), 1.5);
        EXPECT_EQ(points[index].class_id, order[index].second);
        EXPECT_EQ(points[index].response, -2);
    }
    EXPECT_EQ(figure.getData().trackPoints.size(), order.size());
}

TEST(ImageDetector, RefusesFramesOfFourChannels)
{
    const ref_ptr<ImageKit> kit(new ImageKit);
    const ref_ptr<ImageDetector> detector(new ImageDetector(kit));
    const ref_ptr<test::ar::FeedInput> input(new test::ar::FeedInput);
    EXPECT_THAT([&] { detector->detectFrame(input->makeFrame(cv::Mat(480, 640, CV_8UC4), 0)); },
                ThrowsMessage<Exception>("Bad number of channels in the incoming image"));
}

TEST(ImageDetector, SearchWindowsCutByTheBorderOfTheFrameAreMisses)
{
    const ref_ptr<ImageKit> kit(new ImageKit);
    const cv::Mat picture = test::ar::naturalPicture(4);
    const auto figure =
        std::make_shared<ImageKit::Figure>(1, Image(picture), cv::Vec2f{3.2f, 2.4f}, cv::Vec2i{4, 4}, kit.get());
    kit->addFigure(figure);
    const ref_ptr<ImageDetector> detector(new ImageDetector(kit));
    const ref_ptr<test::ar::FeedInput> input(new test::ar::FeedInput);
    // Frames that show the middle third of the picture, so that points by their borders have their patches in the
    // picture but their search windows cut short, at the coarse levels down to less than a patch.
    for (const cv::Size size : {cv::Size(12, 9), cv::Size(27, 20), cv::Size(40, 30), cv::Size(64, 48)}) {
        SCOPED_TRACE(size);
        const cv::Rect middle(picture.cols / 3, picture.rows / 3, picture.cols / 3, picture.rows / 3);
        cv::Mat frame;
        cv::resize(picture(middle), frame, size, 0, 0, cv::INTER_AREA);
        figure->setState(ImageKit::TRACKED);
        const float w = float(size.width), h = float(size.height);
        figure->corners = {{-w, -h}, {2 * w, -h}, {2 * w, 2 * h}, {-w, 2 * h}};
        EXPECT_NO_THROW(detector->detectFrame(input->makeFrame(frame, 0)));
    }
}

TEST(ImageDetector, AColourFrameIsSearchedAsItsGreyPictureIs)
{
    // Frames where nothing is followed have their working level made from the colour pixels that it averages where
    // the frame is more than four times its width (1920, 2500, 3840), whole or not, and from the whole grey picture
    // where not (640, 1000, 1280), or where the search looks at a finer width, as after a frame that found the
    // picture; the rest is converted once it is needed. Each frame with the picture
    // follows a white one, whose rows any row left unconverted would still hold: two detectors, one given the colour
    // frames and one their grey pictures, must find the same in every frame.
    const cv::Mat picture = test::ar::naturalPicture(4);
    const test::ar::Target target{picture, 3.2, 2.4};
    const auto makeDetector = [&] {
        const ref_ptr<ImageKit> kit(new ImageKit);
        kit->addFigure(
            std::make_shared<ImageKit::Figure>(4, Image(picture), cv::Vec2f{3.2f, 2.4f}, cv::Vec2i{4, 4}, kit.get()));
        return ref_ptr<ImageDetector>(new ImageDetector(kit));
    };
    std::vector<cv::Size> sizes{{640, 480}, {1000, 563}, {1280, 720}, {1920, 1080}, {2500, 1407}};
    if (!test::sanitized)
        sizes.push_back({3840, 2160});
    const ref_ptr<test::ar::FeedInput> input(new test::ar::FeedInput);
    std::mt19937 random(test::ar::grain(17));
    for (const cv::Size size : sizes) {
        SCOPED_TRACE(size);
        const ref_ptr<ImageDetector> colour = makeDetector(), grey = makeDetector();
        const test::ar::Camera camera(size);
        int found = 0;
        for (int frame = 0; frame < 8; ++frame) {
            cv::Mat image(size, CV_8UC3, cv::Scalar::all(255));
            if (frame % 2) {
                image = test::ar::clutter(size, random());
                if (frame < 7)
                    test::ar::drawTarget(image, target,
                                         test::ar::facingPose(3.2, (0.3 + 0.05 * frame) * size.width, 30.0 * frame, 20,
                                                              40.0 * frame, {size.width * 0.5, size.height * 0.5},
                                                              camera),
                                         camera);
                test::ar::degrade(image, random);
            }
            cv::Mat greyImage;
            cv::cvtColor(image, greyImage, cv::COLOR_BGR2GRAY);
            colour->detectFrame(input->makeFrame(image, frame));
            grey->detectFrame(input->makeFrame(greyImage, frame));
            const ImageKit::Figure& a = *colour->getKit()->getFigures().front();
            const ImageKit::Figure& b = *grey->getKit()->getFigures().front();
            ASSERT_EQ(a.getState(), b.getState()) << "frame " << frame;
            if (a.getState() == ImageKit::TRACKED) {
                ++found;
                EXPECT_EQ(a.corners, b.corners) << "frame " << frame;
            }
        }
        EXPECT_GE(found, 2);
    }
}

TEST(ImageDetector, FramesAFewPixelsHighOrWideAreSearchedWithoutFault)
{
    // Scaled to the working width, or to a coarser level of the picture's pyramid, such a frame had no rows or no
    // columns left, which OpenCV refuses. Each detector first follows its target in a frame of the usual size, so
    // that the odd frames are followed in as well as searched.
    const test::ar::Camera camera({640, 480});
    const test::ar::Target picture{test::ar::naturalPicture(4), 3.2, 2.4};
    const test::ar::Target marker{test::ar::dashDotPattern(1), 3.2, 3.2};
    const auto frameWith = [&](const test::ar::Target& target) {
        cv::Mat frame = test::ar::clutter(camera.size, 5);
        test::ar::drawTarget(frame, target, test::ar::facingPose(3.2, 300, 0, 10, 0, {320, 240}, camera), camera);
        return frame;
    };
    const ref_ptr<test::ar::FeedInput> input(new test::ar::FeedInput);
    const auto makeImageDetector = [&] {
        const ref_ptr<ImageKit> kit(new ImageKit);
        kit->addFigure(std::make_shared<ImageKit::Figure>(4, Image(picture.picture), cv::Vec2f{3.2f, 2.4f},
                                                          cv::Vec2i{4, 4}, kit.get()));
        return ref_ptr<Detector>(new ImageDetector(kit));
    };
    const auto makeDashDotDetector = [&] {
        const ref_ptr<SimpleClassifier> classifier(new SimpleClassifier(32));
        classifier->addPattern(Image(marker.picture), 1, 0);
        return ref_ptr<Detector>(new DashDotDetector(classifier));
    };
    const std::pair<std::function<ref_ptr<Detector>()>, const test::ar::Target*> detectors[] = {
        {makeImageDetector, &picture}, {makeDashDotDetector, &marker}};
    for (const auto& [make, target] : detectors)
        for (const cv::Size size : {cv::Size(2000, 3), cv::Size(3, 2000), cv::Size(4000, 1), cv::Size(1, 4000),
                                    cv::Size(1, 1), cv::Size(641, 2), cv::Size(5000, 7)})
            for (const int type : {CV_8UC1, CV_8UC3}) {
                SCOPED_TRACE(testing::Message() << size << " of " << CV_MAT_CN(type) << " channels");
                const ref_ptr<Detector> detector = make();
                const cv::Mat usual = frameWith(*target);
                cv::Mat odd(size, CV_8UC3);
                cv::randu(odd, 0, 255);
                if (type == CV_8UC1)
                    cv::cvtColor(odd, odd, cv::COLOR_BGR2GRAY);
                for (int index = 0; index < 6; ++index)
                    EXPECT_NO_THROW(detector->detectFrame(input->makeFrame(index % 3 == 0 ? usual : odd, index)));
            }
}

TEST(VideoServer, IsMadeOnceAndRefusesNoDriver)
{
    EXPECT_FALSE(VideoServer::instance());
    VideoServer::init();
    const auto server = VideoServer::instance();
    ASSERT_TRUE(server);
    VideoServer::init();
    EXPECT_EQ(VideoServer::instance(), server);
    EXPECT_THAT([&] { server->registerDriver({}); }, ThrowsMessage<Exception>("Failed video driver registering."));
    VideoServer::deinit();
    EXPECT_FALSE(VideoServer::instance());
}

} // namespace
