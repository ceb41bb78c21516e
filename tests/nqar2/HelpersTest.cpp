#include "nqar2/DashDotDetector.h"
#include "nqar2/ImageDetector.h"
#include "nqar2/ImageOps.h"
#include "nqar2/VideoServer.h"
#include "nqar2/base/Exception.h"
#include "support/ArScenes.h"

#include <gmock/gmock.h>
#include <opencv2/imgproc.hpp>

#include <numbers>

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

TEST(ImageKit, ScalesItsModelsAndBlursOnlyOnce)
{
    const ref_ptr<ImageKit> kit(new ImageKit);
    ImageKit::Figure figure(1, Image(test::ar::naturalPicture(4)), {3.2f, 2.4f}, {4, 4}, kit.get());
    EXPECT_EQ(figure.getDetectionCorners()[2], cv::Point2f(255, 191));
    ImageKit::FigureData& data = figure.getData();
    EXPECT_EQ(data.blurCache.at(0).size(), cv::Size(512, 384));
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
        ThrowsMessage<Exception>("Figure's image too small!"));
}

TEST(ImageDetector, RefusesFramesOfFourChannels)
{
    const ref_ptr<ImageKit> kit(new ImageKit);
    const ref_ptr<ImageDetector> detector(new ImageDetector(kit));
    const ref_ptr<test::ar::FeedInput> input(new test::ar::FeedInput);
    EXPECT_THAT([&] { detector->detectFrame(input->makeFrame(cv::Mat(480, 640, CV_8UC4), 0)); },
                ThrowsMessage<Exception>("Bad number of channels in the incoming image"));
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
