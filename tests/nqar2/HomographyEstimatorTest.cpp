#include "nqar2/HomographyEstimator.h"

#include "support/ArScenes.h"

#include <gmock/gmock.h>
#include <opencv2/calib3d.hpp>

#include <random>

using namespace nqar;

namespace {

/// A picture 512 by 384 pixels seen in perspective.
const cv::Matx33d truth(0.55, 0.08, 120, -0.05, 0.6, 80, 2e-4, -1e-4, 1);

cv::Point2f map(const cv::Matx33d& h, const cv::Point2f& p)
{
    const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1);
    return {float(q[0] / q[2]), float(q[1] / q[2])};
}

/// The farthest that the picture's corners lie apart under two homographies.
double cornerDistance(const cv::Matx33d& a, const cv::Matx33d& b)
{
    double farthest = 0;
    for (const cv::Point2f corner : {cv::Point2f(0, 0), {511, 0}, {511, 383}, {0, 383}})
        farthest = std::max(farthest, double(cv::norm(map(a, corner) - map(b, corner))));
    return farthest;
}

struct Correspondences {
    std::vector<cv::Point2f> from, to;
    std::vector<uchar> inliers;
};

/// The least-squares homography of the correspondences that are not outliers: the best that their noise allows.
cv::Matx33d bestFit(const Correspondences& data)
{
    std::vector<cv::Point2f> from, to;
    for (std::size_t index = 0; index < data.inliers.size(); ++index)
        if (data.inliers[index]) {
            from.push_back(data.from[index]);
            to.push_back(data.to[index]);
        }
    return cv::Matx33d(cv::findHomography(from, to, 0));
}

/// `good` correspondences of the truth with that much noise, and `bad` ones that lie anywhere at least 10 pixels
/// from where the truth maps their points, mixed as a list sorted by score would mix them.
Correspondences correspondences(int good, int bad, double noise, unsigned seed)
{
    std::mt19937 random(test::ar::grain(seed));
    std::uniform_real_distribution<float> across(0, 511), down(0, 383), frameX(0, 320), frameY(0, 240);
    std::normal_distribution<float> jitter(0, float(noise));
    Correspondences result;
    for (int index = 0; index < good + bad; ++index) {
        const bool inlier = bad == 0 || (index * good) % (good + bad) < good;
        const cv::Point2f from(across(random), down(random));
        result.from.push_back(from);
        cv::Point2f to = map(truth, from);
        if (inlier) {
            to += cv::Point2f(jitter(random), jitter(random));
        } else {
            const cv::Point2f onThePlane = to;
            while (cv::norm(to - onThePlane) < 10)
                to = cv::Point2f(frameX(random), frameY(random));
        }
        result.to.push_back(to);
        result.inliers.push_back(inlier);
    }
    return result;
}

TEST(HomographyEstimator, FindsThePlaneAmongOutliersFromAnyGuess)
{
    struct Case {
        const char* what;
        int good, bad;
        double noise;
        const cv::Matx33d* guess;
    };
    const cv::Matx33d wrong(0.5, 0, 200, 0, 0.5, 10, 0, 0, 1);
    const Case cases[] = {{"exact", 16, 0, 0, nullptr},         {"noisy", 48, 0, 0.4, nullptr},
                          {"a third outliers", 32, 16, 0.3, nullptr}, {"half outliers", 16, 16, 0.3, nullptr},
                          {"a right guess", 40, 8, 0.3, &truth},    {"a wrong guess", 40, 8, 0.3, &wrong}};
    HomographyEstimator estimator;
    HomographyEstimator::Settings settings;
    settings.threshold = 2.9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Correspondences data = correspondences(c.good, c.bad, c.noise, 11);
        cv::Matx33d found;
        std::vector<uchar> inliers;
        EXPECT_EQ(estimator.estimate(data.from, data.to, settings, c.guess, found, inliers), c.good);
        for (std::size_t index = 0; index < data.inliers.size(); ++index)
            EXPECT_EQ(inliers[index] != 0, data.inliers[index] != 0) << "correspondence " << index;
        // The noise of a few points may move even their best fit a pixel from the truth at the corners.
        if (c.noise == 0)
            EXPECT_LT(cornerDistance(found, truth), 1e-3);
        else
            EXPECT_LT(cornerDistance(found, bestFit(data)), 0.25);
    }
}

TEST(HomographyEstimator, MakesNoHomographyOfTooFewInliersOrOfPointsOnALine)
{
    HomographyEstimator estimator;
    HomographyEstimator::Settings settings;
    settings.threshold = 2.9;
    const cv::Matx33d unchanged(1, 0, 0, 0, 1, 0, 0, 0, 1);
    std::vector<uchar> inliers;

    const Correspondences few = correspondences(6, 20, 0.2, 5);
    cv::Matx33d found = unchanged;
    EXPECT_EQ(estimator.estimate(few.from, few.to, settings, nullptr, found, inliers), 0);
    EXPECT_EQ(found, unchanged);

    Correspondences line;
    for (int index = 0; index < 20; ++index) {
        line.from.emplace_back(float(10 + 20 * index), float(5 + 15 * index));
        line.to.push_back(map(truth, line.from.back()));
    }
    EXPECT_EQ(estimator.estimate(line.from, line.to, settings, nullptr, found, inliers), 0);
    EXPECT_EQ(found, unchanged);
}

TEST(HomographyEstimator, TellsHowFarTheOthersPlaceEachCorrespondence)
{
    // Points of the picture's left half, and one alone at its right edge, 4.3 pixels off: the fit of all of them bends
    // to keep it close, and only the fit of the others shows how far off it lies.
    Correspondences data = correspondences(24, 0, 0, 13);
    for (std::size_t index = 0; index < data.from.size(); ++index) {
        data.from[index].x *= 0.5f;
        data.to[index] = map(truth, data.from[index]);
    }
    const cv::Point2f off(4.1f, 1.3f);
    const std::size_t lone = data.from.size();
    data.from.emplace_back(505, 190);
    data.to.push_back(map(truth, data.from.back()) + off);
    data.inliers.push_back(1);
    const std::size_t unflagged = data.from.size();
    data.from.emplace_back(100, 100);
    data.to.emplace_back(10, 10);
    data.inliers.push_back(0);

    const auto distanceFrom = [&](const cv::Matx33d& fit, std::size_t index) {
        return double(cv::norm(map(fit, data.from[index]) - data.to[index]));
    };
    const std::vector<double> distances = HomographyEstimator::leftOutDistances(data.from, data.to, data.inliers);
    ASSERT_EQ(distances.size(), data.from.size());
    EXPECT_NEAR(distances[lone], cv::norm(off), 1e-3);
    EXPECT_LT(distanceFrom(bestFit(data), lone), distances[lone] / 2);
    EXPECT_EQ(distances[unflagged], 0);
    for (std::size_t index = 0; index < data.from.size(); ++index) {
        if (!data.inliers[index])
            continue;
        Correspondences others = data;
        others.inliers[index] = 0;
        EXPECT_NEAR(distances[index], distanceFrom(bestFit(others), index), 0.1) << "correspondence " << index;
    }
}

} // namespace
