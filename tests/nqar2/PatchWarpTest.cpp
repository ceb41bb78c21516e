#include "nqar2/PatchWarp.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <limits>

using namespace nqar;

namespace {

/// A source whose grey levels rise evenly to the right and downwards: interpolating it linearly gives the same
/// plane between its pixels, and repeating its border, the plane at the nearest border pixel. Steep, and steeper
/// across than down, so that a neighbour taken for another shows.
constexpr double acrossSlope = 3.5, downSlope = 0.6, base = 5;

double plane(double x, double y, cv::Size size)
{
    x = std::clamp(x, 0.0, size.width - 1.0);
    y = std::clamp(y, 0.0, size.height - 1.0);
    return base + acrossSlope * x + downSlope * y;
}

cv::Mat rampPicture(cv::Size size)
{
    cv::Mat picture(size, CV_8UC1);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            picture.at<uchar>(y, x) = cv::saturate_cast<uchar>(plane(x, y, size));
    return picture;
}

TEST(PatchWarp, SamplesTheSourceWhereTheHomographyPutsEachPixel)
{
    struct Case {
        const char* what;
        int size;
        cv::Matx33d toSource;
    };
    const cv::Size size(64, 48);
    const Case cases[] = {
        {"shifted between pixels", 8, {1, 0, 20.25, 0, 1, 10.75, 0, 0, 1}},
        {"scaled and turned", 12, {2.1, -0.9, 30, 0.8, 2.3, 5, 0, 0, 1}},
        {"in perspective", 8, {3.2, 0.4, 4, -0.3, 2.7, 20, 0.004, -0.002, 1}},
        {"across the right and lower borders", 12, {3, 0, 50, 0, 3, 40, 0, 0, 1}},
        {"across the left and upper borders", 8, {1.5, 0, -4.3, 0, 1.5, -6.2, 0, 0, 1}},
        {"far beyond the source", 8, {1, 0, -1e7, 0, 1, 1e7, 0, 0, 1}},
    };
    const cv::Mat source = rampPicture(size);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat patch;
        warpPatch(source, c.toSource, c.size, patch);
        ASSERT_EQ(patch.size(), cv::Size(c.size, c.size));
        double worst = 0;
        for (int row = 0; row < c.size; ++row)
            for (int column = 0; column < c.size; ++column) {
                const cv::Vec3d at = c.toSource * cv::Vec3d(column, row, 1);
                worst = std::max(worst, std::abs(patch.at<uchar>(row, column) - plane(at[0] / at[2], at[1] / at[2], size)));
            }
        // Half a grey level where the source's pixels were rounded, half where the patch's are.
        EXPECT_LE(worst, 1.0);
    }
}

TEST(PatchWarp, GivesBorderPixelsWhereTheHomographyPutsNoPlace)
{
    // The last row of the homography vanishes across the patch: places at infinity and of no number at all.
    const cv::Mat source = rampPicture({64, 48});
    cv::Mat patch;
    warpPatch(source, cv::Matx33d(1, 0, 0, 0, 1, 0, 1, 0, -4), 8, patch);
    double lowest, highest;
    cv::minMaxLoc(source, &lowest, &highest);
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column) {
            EXPECT_GE(patch.at<uchar>(row, column), lowest);
            EXPECT_LE(patch.at<uchar>(row, column), highest);
        }
}

} // namespace
