#include "nqar2/PatchCorrelation.h"

#include <gmock/gmock.h>
#include <opencv2/imgproc.hpp>

using namespace nqar;
using namespace testing;

namespace {

/// The largest difference between two maps of scores.
double largestDifference(const cv::Mat& a, const cv::Mat& b)
{
    return cv::norm(a, b, cv::NORM_INF);
}

TEST(PatchCorrelation, ScoresEveryPlaceAsTemplateMatchingDoes)
{
    struct Case {
        int patch;
        cv::Size window;
        cv::Point place;
        int low, high; ///< The range of grey levels.
    };
    // Windows as small as the patch and as large as allowed, texture of every contrast up to the brightest.
    const Case cases[] = {{8, {8, 8}, {0, 0}, 0, 256},     {8, {18, 18}, {5, 7}, 0, 256},
                          {8, {14, 11}, {6, 3}, 90, 110},  {8, {32, 32}, {24, 0}, 200, 256},
                          {12, {12, 12}, {0, 0}, 0, 256},  {12, {18, 18}, {3, 4}, 0, 256},
                          {12, {32, 17}, {20, 5}, 240, 256}, {12, {19, 32}, {7, 20}, 0, 40}};
    cv::RNG random(7);
    PatchCorrelation correlation;
    for (const Case& c : cases)
        for (const bool zeroMean : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.patch << " in " << c.window << (zeroMean ? ", means out" : ""));
            cv::Mat window(c.window, CV_8UC1);
            random.fill(window, cv::RNG::UNIFORM, c.low, c.high);
            // The patch is the window at that place with a little noise.
            cv::Mat patch = window(cv::Rect(c.place, cv::Size(c.patch, c.patch))).clone(), noise(patch.size(), CV_8UC1);
            random.fill(noise, cv::RNG::UNIFORM, 0, 3);
            cv::subtract(patch, noise, patch);

            correlation.setPatch(patch);
            cv::Scalar mean, deviation;
            cv::meanStdDev(patch, mean, deviation);
            EXPECT_NEAR(correlation.patchDeviation(), deviation[0], 1e-9);

            cv::Mat scores, expected, zeroMeanExpected;
            const PatchCorrelation::Peak peak = correlation.search(window, zeroMean, scores);
            cv::matchTemplate(window, patch, expected, zeroMean ? cv::TM_CCOEFF_NORMED : cv::TM_CCORR_NORMED);
            cv::matchTemplate(window, patch, zeroMeanExpected, cv::TM_CCOEFF_NORMED);
            // OpenCV sums in single precision: on bright texture of little contrast, its scores are a few
            // thousandths off.
            constexpr double tolerance = 2e-3;
            ASSERT_EQ(scores.size(), expected.size());
            EXPECT_LT(largestDifference(scores, expected), tolerance);

            EXPECT_EQ(peak.location, c.place);
            EXPECT_FLOAT_EQ(peak.score, scores.at<float>(c.place));
            EXPECT_NEAR(peak.zeroMeanScore, zeroMeanExpected.at<float>(c.place), tolerance);
            cv::meanStdDev(window(cv::Rect(c.place, patch.size())), mean, deviation);
            EXPECT_NEAR(peak.deviation, deviation[0], 1e-9);
            EXPECT_LE(cv::norm(peak.refined - cv::Point2f(c.place)), std::sqrt(0.5));
        }
}

TEST(PatchCorrelation, RefinesThePeakBetweenPixelsAndScoresFlatnessZero)
{
    // A smooth bump in the window, the patch centred half a pixel beside one of its pixels: the refined peak lies
    // between the two.
    cv::Mat window(18, 18, CV_32F);
    for (int y = 0; y < window.rows; ++y)
        for (int x = 0; x < window.cols; ++x)
            window.at<float>(y, x) = float(40 + 180 * std::exp(-((x - 9.5) * (x - 9.5) + (y - 8) * (y - 8)) / 12));
    cv::Mat window8, patch;
    window.convertTo(window8, CV_8U);
    cv::Mat shifted;
    cv::warpAffine(window, shifted, cv::Matx23d(1, 0, -0.5, 0, 1, 0), window.size(), cv::INTER_CUBIC);
    shifted(cv::Rect(5, 4, 8, 8)).convertTo(patch, CV_8U);
    PatchCorrelation correlation;
    correlation.setPatch(patch);
    cv::Mat scores;
    const PatchCorrelation::Peak peak = correlation.search(window8, true, scores);
    EXPECT_GT(peak.refined.x, 5.1);
    EXPECT_LT(peak.refined.x, 5.9);
    EXPECT_NEAR(peak.refined.y, 4, 0.1);

    // A ridge aslant: a line along the diagonal with a bump on it, the patch placed between pixels both ways. A
    // parabola along each axis alone finds where the ridge crosses the axes through the best whole pixel, 0.57 to 0.71
    // pixels along the line from where the patch lies, and a search again with the patch moved by as much as the first
    // was found off a whole pixel, as the tracker places a point, moves it by less than a twentieth of a pixel; the
    // top of the scores' quadric lies 0.30 to 0.34 off, and 0.16 to 0.18 once searched again.
    const auto ridge = [](cv::Size size, cv::Point2d centre) {
        cv::Mat drawn(size, CV_32F);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                const double along = (x - centre.x + y - centre.y) / std::sqrt(2.0);
                const double across = (x - centre.x - y + centre.y) / std::sqrt(2.0);
                drawn.at<float>(y, x) = float(40 + 150 * std::exp(-across * across / 8) +
                                              60 * std::exp(-(along * along + across * across) / 8));
            }
        cv::Mat grey;
        drawn.convertTo(grey, CV_8U);
        return grey;
    };
    constexpr auto quadric = PatchCorrelation::Refinement::quadric;
    for (const cv::Point2d place : {cv::Point2d(5.3, 4.7), {5.4, 5.45}, {4.65, 5.3}}) {
        SCOPED_TRACE(testing::Message() << "patch at " << place);
        const cv::Point2d middle(5.5, 5.5);
        const cv::Mat aslant = ridge({22, 22}, place + middle);
        correlation.setPatch(ridge({12, 12}, middle));
        const cv::Point2d first(correlation.search(aslant, true, scores, quadric).refined);
        const cv::Point2d within(first.x - std::round(first.x), first.y - std::round(first.y));
        correlation.setPatch(ridge({12, 12}, middle + within));
        const cv::Point2d again = cv::Point2d(correlation.search(aslant, true, scores, quadric).refined) + within;
        EXPECT_LT(cv::norm(first - place), 0.4) << first;
        EXPECT_LT(cv::norm(again - place), 0.25) << again;
    }

    // With the means taken out, a patch or a place without contrast matches nothing.
    correlation.setPatch(cv::Mat(8, 8, CV_8UC1, cv::Scalar(120)));
    EXPECT_EQ(correlation.patchDeviation(), 0);
    EXPECT_EQ(correlation.search(window8, true, scores).score, 0);
    EXPECT_EQ(cv::countNonZero(scores), 0);
    correlation.setPatch(patch);
    const PatchCorrelation::Peak flat = correlation.search(cv::Mat(14, 14, CV_8UC1, cv::Scalar(90)), true, scores);
    EXPECT_EQ(flat.score, 0);
    EXPECT_EQ(flat.deviation, 0);
}

} // namespace
