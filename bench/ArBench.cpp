#include "Repetitions.h"

#include "nqar2/DashDotDetector.h"
#include "nqar2/ImageDetector.h"
#include "nqar2/ImageOps.h"
#include "support/ArPeers.h"
#include "support/ArScenes.h"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace test::ar;

namespace {

constexpr int pictures = 8;

/// Frames of 640 by 480: a marker at a different pose over different clutter in each.
std::vector<nqar::ref_ptr<nqar::VideoInput::Frame>> dashDotFrames(FeedInput& input)
{
    std::mt19937 random(1);
    const Target marker = dashDotMarker(1, 2);
    std::vector<nqar::ref_ptr<nqar::VideoInput::Frame>> frames;
    for (int index = 0; index < pictures; ++index) {
        cv::Mat picture = clutter({640, 480}, index);
        drawTarget(picture, marker, facingPose(2, 120 + 15 * index, 40 * index, 5 * index, 30, {320, 240}));
        degrade(picture, random);
        frames.push_back(input.makeFrame(picture, index));
    }
    return frames;
}

void dashdot_frame(benchmark::State& state)
{
    const nqar::ref_ptr<FeedInput> input(new FeedInput);
    const auto frames = dashDotFrames(*input);
    const nqar::ref_ptr<nqar::SimpleClassifier> classifier(new nqar::SimpleClassifier(32));
    classifier->addPattern(nqar::Image(dashDotPattern(1)), 1, 0);
    const nqar::ref_ptr<nqar::DashDotDetector> detector(new nqar::DashDotDetector(classifier));
    std::size_t next = 0;
    for (auto _ : state)
        detector->detectFrame(frames[next++ % frames.size()]);
}
BENCHMARK(dashdot_frame)->Apply(bench::shortRepetitions);

/// The marks of the detector's binarisation: darker by more than 12 in 2 by 2 pixels than in the 16 by 16 around, in
/// the grey picture at that scale.
cv::Mat darkMarks(const cv::Mat& picture, double scale)
{
    cv::Mat grey, working, wide, narrow;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    if (scale != 1)
        cv::resize(grey, working, cv::Size(), scale, scale, cv::INTER_LINEAR);
    else
        working = grey;
    working.convertTo(working, CV_32F);
    cv::blur(working, wide, {16, 16});
    cv::blur(working, narrow, {2, 2});
    cv::Mat marks = wide - narrow > 12;
    return marks;
}

/// The detector searches each frame at half its size, again at its full size, for the small markers, and at twice it,
/// for the small ones that a steep tilt thins. The least that it needs of the marks is each border once, without their
/// nesting.
void dashdot_frame_ref(benchmark::State& state)
{
    const nqar::ref_ptr<FeedInput> input(new FeedInput);
    const auto frames = dashDotFrames(*input);
    std::vector<std::array<cv::Mat, 3>> marks;
    marks.reserve(frames.size());
    for (const auto& frame : frames) {
        const cv::Mat& picture = frame->getImage(0).getMat();
        marks.push_back({darkMarks(picture, 0.5), darkMarks(picture, 1), darkMarks(picture, 2)});
    }
    cv::Mat grey, working, magnified, integral;
    std::vector<std::vector<cv::Point>> contours;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::size_t index = next++ % frames.size();
        // On this thread alone, as the detector searches.
        nqar::serially([&] {
            cv::cvtColor(frames[index]->getImage(0).getMat(), grey, cv::COLOR_BGR2GRAY);
            cv::resize(grey, working, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
            cv::resize(grey, magnified, cv::Size(), 2, 2, cv::INTER_LINEAR);
            for (const cv::Mat* level : {&working, &grey, &magnified}) {
                cv::integral(*level, integral, CV_32F);
                benchmark::DoNotOptimize(integral.data);
            }
            for (const cv::Mat& levelMarks : marks[index]) {
                cv::findContours(levelMarks, contours, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
                benchmark::DoNotOptimize(contours.data());
            }
        });
    }
}
BENCHMARK(dashdot_frame_ref)->Apply(bench::shortRepetitions);

/// Frames of a picture held at slowly changing poses, and a detector that has found it in the first.
struct ImageScene {
    ImageScene()
    {
        std::mt19937 random(2);
        for (int index = 0; index < pictures; ++index) {
            cv::Mat picture = clutter({640, 480}, index);
            const Pose pose = facingPose(3.2, 260, 2 * index, 25, 20, {320 + 2.0 * index, 240});
            drawTarget(picture, target, pose);
            degrade(picture, random);
            frames.push_back(input->makeFrame(picture, index));
            std::vector<cv::Point> corners;
            const std::array<cv::Point2d, 4> signs{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}};
            for (const cv::Point2d& sign : signs)
                corners.push_back(Camera().project(pose, {sign.x * target.width / 2, sign.y * target.height / 2, 0}));
            outlines.push_back(corners);
        }
        kit->addFigure(std::make_shared<nqar::ImageKit::Figure>(4, nqar::Image(target.picture),
                                                                cv::Vec2f(3.2f, 2.4f), cv::Vec2i(4, 4), kit.get()));
        detector = new nqar::ImageDetector(kit);
    }

    /// The frame, grey and at the width that the detector works at.
    cv::Mat working(std::size_t index) const
    {
        cv::Mat grey, halved;
        cv::cvtColor(frames[index]->getImage(0).getMat(), grey, cv::COLOR_BGR2GRAY);
        cv::resize(grey, halved, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
        return halved;
    }

    const Target target{naturalPicture(4), 3.2, 2.4};
    nqar::ref_ptr<FeedInput> input{new FeedInput};
    std::vector<nqar::ref_ptr<nqar::VideoInput::Frame>> frames;
    /// The picture's corners in each frame, in its pixels.
    std::vector<std::vector<cv::Point>> outlines;
    nqar::ref_ptr<nqar::ImageKit> kit{new nqar::ImageKit};
    nqar::ref_ptr<nqar::ImageDetector> detector;
};

/// The detector's line per frame would drown the figures.
class QuietOutput {
public:
    QuietOutput() : saved_(dup(STDOUT_FILENO))
    {
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietOutput()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

void image_track(benchmark::State& state)
{
    const QuietOutput quiet;
    ImageScene scene;
    scene.detector->detectFrame(scene.frames[0]);
    std::size_t next = 0;
    for (auto _ : state)
        scene.detector->detectFrame(scene.frames[next++ % scene.frames.size()]);
    if (scene.kit->countTrackedFigures() != 1)
        state.SkipWithError("the picture was lost");
}
BENCHMARK(image_track);

/// What one would follow a picture with otherwise: about 100 corners of the picture in the last frame, followed into
/// this one by pyramidal Lucas-Kanade at the same working width, and a homography by RANSAC. The last frame's corners
/// and grey picture are made before the timing, as a follower keeps them from frame to frame.
void image_track_ref(benchmark::State& state)
{
    const QuietOutput quiet;
    constexpr int corners = 100;
    ImageScene scene;
    std::vector<cv::Mat> greys;
    std::vector<std::vector<cv::Point2f>> points(scene.frames.size());
    for (std::size_t index = 0; index < scene.frames.size(); ++index) {
        greys.push_back(scene.working(index));
        cv::Mat mask = cv::Mat::zeros(greys.back().size(), CV_8U);
        std::vector<cv::Point> outline;
        for (const cv::Point& corner : scene.outlines[index])
            outline.push_back(corner / 2);
        cv::fillConvexPoly(mask, outline, 255);
        cv::goodFeaturesToTrack(greys.back(), points[index], corners, 0.01, 5, mask);
    }
    cv::Mat grey, working;
    std::vector<cv::Point2f> followed;
    std::vector<unsigned char> found;
    std::vector<float> errors;
    std::size_t next = 1;
    for (auto _ : state) {
        const std::size_t index = next++ % scene.frames.size();
        const std::size_t last = (index + scene.frames.size() - 1) % scene.frames.size();
        // On this thread alone, as the detector follows.
        nqar::serially([&] {
            cv::cvtColor(scene.frames[index]->getImage(0).getMat(), grey, cv::COLOR_BGR2GRAY);
            cv::resize(grey, working, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
            cv::calcOpticalFlowPyrLK(greys[last], working, points[last], followed, found, errors);
            benchmark::DoNotOptimize(cv::findHomography(points[last], followed, cv::RANSAC, 3));
        });
    }
}
BENCHMARK(image_track_ref);

/// Frames of that height (640 by 480, or 16 by 9 from 720 on) over clutter, each with the first picture of a kit of
/// that many in view, that many pixels wide, at slowly changing poses; a detector of the kit that may follow one.
struct FindScene {
    explicit FindScene(const benchmark::State& state)
        : kitSize(static_cast<int>(state.range(0))),
          height(static_cast<int>(state.range(1))),
          camera(cv::Size(height == 480 ? 640 : height * 16 / 9, height))
    {
        for (int picture = 0; picture < kitSize; ++picture)
            kitPictures.push_back(naturalPicture(4 + static_cast<unsigned>(picture)));
        const Target target{kitPictures.front(), 3.2, 2.4};
        std::mt19937 random(2);
        for (int index = 0; index < pictures; ++index) {
            cv::Mat picture = clutter(camera.size, index);
            const cv::Point2d centre(camera.size.width / 2.0 + 2.0 * index, camera.size.height / 2.0);
            drawTarget(picture, target, facingPose(3.2, double(state.range(2)), 2 * index, 25, 20, centre, camera),
                       camera);
            degrade(picture, random);
            frames.push_back(input->makeFrame(picture, index));
        }
        for (int picture = 0; picture < kitSize; ++picture)
            kit->addFigure(std::make_shared<nqar::ImageKit::Figure>(4 + picture, nqar::Image(kitPictures[picture]),
                                                                    cv::Vec2f(3.2f, 2.4f), cv::Vec2i(4, 4), kit.get()));
        detector = new nqar::ImageDetector(kit);
    }

    int kitSize;
    int height;
    Camera camera;
    std::vector<cv::Mat> kitPictures;
    nqar::ref_ptr<FeedInput> input{new FeedInput(camera.size)};
    std::vector<nqar::ref_ptr<nqar::VideoInput::Frame>> frames;
    nqar::ref_ptr<nqar::ImageKit> kit{new nqar::ImageKit};
    nqar::ref_ptr<nqar::ImageDetector> detector;
};

/// A kit of 1, 4 and 8; a large picture, which the search at the working width finds, and a small one, which needs
/// the frame's full size: at 640 by 480, 260 and 120 pixels wide; at 1920 by 1080, 700 and 260.
void findCases(benchmark::internal::Benchmark* benchmark)
{
    for (const int kit : {1, 4, 8})
        for (const auto& [height, width] : {std::pair{480, 260}, {480, 120}, {1080, 700}, {1080, 260}})
            benchmark->Args({kit, height, width});
}

/// Finding the picture anew in every frame, as when following has lost it: each frame comes after one in which it was
/// found, and is searched whole at every width. `found` is the share of frames in which it is found.
void image_find(benchmark::State& state)
{
    const QuietOutput quiet;
    FindScene scene(state);
    std::size_t next = 0, found = 0, frames = 0;
    for (auto _ : state) {
        for (const auto& figure : scene.kit->getFigures())
            figure->setState(0);
        nqar::serially([&] { scene.detector->detectFrame(scene.frames[next++ % scene.frames.size()]); });
        found += scene.kit->getFigures().front()->getState() == nqar::ImageKit::TRACKED;
        ++frames;
    }
    state.counters["found"] = double(found) / double(std::max<std::size_t>(frames, 1));
}
BENCHMARK(image_find)->Apply(findCases)->Unit(benchmark::kMillisecond);

/// What one would find a picture of a kit with otherwise: 500 ORB features of the whole frame, matched against those
/// of every picture (made before the timing) by brute force with the ratio test, and a homography by RANSAC for each
/// picture that at least 10 matches point to, found where at least 10 agree; on this thread alone, as ours searches.
void image_find_ref(benchmark::State& state)
{
    const QuietOutput quiet;
    constexpr int features = 500;
    constexpr float ratio = 0.8f;
    constexpr int leastAgreeing = 10;
    FindScene scene(state);
    const cv::Ptr<cv::ORB> orb = cv::ORB::create(features);
    std::vector<std::vector<cv::KeyPoint>> pictureKeypoints(scene.kitPictures.size());
    cv::BFMatcher matcher(cv::NORM_HAMMING);
    for (std::size_t picture = 0; picture < scene.kitPictures.size(); ++picture) {
        cv::Mat descriptors;
        orb->detectAndCompute(scene.kitPictures[picture], cv::noArray(), pictureKeypoints[picture], descriptors);
        matcher.add(std::vector<cv::Mat>{descriptors});
    }
    matcher.train();
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors, grey;
    // knnMatch adds to what the vector holds: each frame's matches start from none.
    std::vector<std::vector<cv::DMatch>> matches;
    std::vector<std::vector<cv::Point2f>> from(scene.kitPictures.size()), to(scene.kitPictures.size());
    std::size_t next = 0, found = 0, frames = 0;
    for (auto _ : state) {
        const std::size_t index = next++ % scene.frames.size();
        matches.clear();
        bool seen = false;
        nqar::serially([&] {
            cv::cvtColor(scene.frames[index]->getImage(0).getMat(), grey, cv::COLOR_BGR2GRAY);
            orb->detectAndCompute(grey, cv::noArray(), keypoints, descriptors);
            matcher.knnMatch(descriptors, matches, 2);
            for (std::size_t picture = 0; picture < from.size(); ++picture) {
                from[picture].clear();
                to[picture].clear();
            }
            for (const auto& pair : matches)
                if (pair.size() == 2 && pair[0].distance < ratio * pair[1].distance) {
                    const auto picture = static_cast<std::size_t>(pair[0].imgIdx);
                    from[picture].push_back(pictureKeypoints[picture][pair[0].trainIdx].pt);
                    to[picture].push_back(keypoints[pair[0].queryIdx].pt);
                }
            for (std::size_t picture = 0; picture < from.size(); ++picture) {
                if (from[picture].size() < leastAgreeing)
                    continue;
                cv::Mat inliers;
                const cv::Mat homography = cv::findHomography(from[picture], to[picture], cv::RANSAC, 3, inliers);
                if (picture == 0 && !homography.empty() && cv::countNonZero(inliers) >= leastAgreeing)
                    seen = true;
            }
        });
        found += seen;
        ++frames;
    }
    state.counters["found"] = double(found) / double(std::max<std::size_t>(frames, 1));
}
BENCHMARK(image_find_ref)->Apply(findCases)->Unit(benchmark::kMillisecond);

/// Frames of that height, 16 by 9, over clutter with nothing to find: what a camera shows before a target comes.
std::vector<nqar::ref_ptr<nqar::VideoInput::Frame>> emptyFrames(FeedInput& input, int height)
{
    std::mt19937 random(3);
    std::vector<nqar::ref_ptr<nqar::VideoInput::Frame>> frames;
    for (int index = 0; index < 4; ++index) {
        cv::Mat picture = clutter({height * 16 / 9, height}, 20 + index);
        degrade(picture, random);
        frames.push_back(input.makeFrame(picture, index));
    }
    return frames;
}

/// A dash-dot detector looking for a marker in the frames, on the calling thread alone.
void findDashDots(benchmark::State& state, const std::vector<nqar::ref_ptr<nqar::VideoInput::Frame>>& frames)
{
    const nqar::ref_ptr<nqar::SimpleClassifier> classifier(new nqar::SimpleClassifier(32));
    classifier->addPattern(nqar::Image(dashDotPattern(1)), 1, 0);
    const nqar::ref_ptr<nqar::DashDotDetector> detector(new nqar::DashDotDetector(classifier));
    std::size_t next = 0;
    for (auto _ : state)
        detector->detectFrame(frames[next++ % frames.size()]);
}

/// OpenCV's square markers looked for in the frames.
void findSquares(benchmark::State& state, const std::vector<nqar::ref_ptr<nqar::VideoInput::Frame>>& frames)
{
    const Camera camera(frames[0]->getImage(0).getMat().size());
    std::size_t next = 0;
    for (auto _ : state)
        nqar::serially([&] {
            benchmark::DoNotOptimize(findSquareMarkers(frames[next++ % frames.size()]->getImage(0).getMat(), 3, 2, camera));
        });
}

/// The dash-dot detector on frames with no marker in them.
void dashdot_empty(benchmark::State& state)
{
    const nqar::ref_ptr<FeedInput> input(new FeedInput);
    findDashDots(state, emptyFrames(*input, static_cast<int>(state.range(0))));
}
BENCHMARK(dashdot_empty)->Arg(720)->Arg(1080)->Arg(1440)->Arg(2160)->Unit(benchmark::kMillisecond);

/// OpenCV's square markers looked for in the same frames.
void dashdot_empty_ref(benchmark::State& state)
{
    const nqar::ref_ptr<FeedInput> input(new FeedInput);
    findSquares(state, emptyFrames(*input, static_cast<int>(state.range(0))));
}
BENCHMARK(dashdot_empty_ref)->Arg(720)->Arg(1080)->Arg(1440)->Arg(2160)->Unit(benchmark::kMillisecond);

/// Frames of print and nothing else, as a page held before the camera shows, from small print to large: hundreds to
/// thousands of short strokes, each of which could be a steeply tilted marker's side.
std::vector<nqar::ref_ptr<nqar::VideoInput::Frame>> textFrames(FeedInput& input, int height)
{
    std::mt19937 random(5);
    std::vector<nqar::ref_ptr<nqar::VideoInput::Frame>> frames;
    for (int index = 0; index < 4; ++index) {
        cv::Mat page(height, height * 16 / 9, CV_8UC3, cv::Scalar::all(235));
        const int lineHeight = std::array{9, 12, 18, 26}[std::size_t(index)];
        for (int y = lineHeight; y < page.rows; y += lineHeight)
            cv::putText(page, "Illicit lilies fill little hills; 11 lit lilliputian lines, 1 | l | I il li Il",
                        {int(random() % 20), y}, cv::FONT_HERSHEY_PLAIN, lineHeight / 15.0, cv::Scalar::all(20), 1,
                        cv::LINE_AA);
        degrade(page, random);
        frames.push_back(input.makeFrame(page, index));
    }
    return frames;
}

/// The dash-dot detector on those pages.
void dashdot_text(benchmark::State& state)
{
    const nqar::ref_ptr<FeedInput> input(new FeedInput);
    findDashDots(state, textFrames(*input, static_cast<int>(state.range(0))));
}
BENCHMARK(dashdot_text)->Arg(720)->Arg(1440)->Arg(2160)->Unit(benchmark::kMillisecond);

/// OpenCV's square markers looked for in the same pages.
void dashdot_text_ref(benchmark::State& state)
{
    const nqar::ref_ptr<FeedInput> input(new FeedInput);
    findSquares(state, textFrames(*input, static_cast<int>(state.range(0))));
}
BENCHMARK(dashdot_text_ref)->Arg(720)->Arg(1440)->Arg(2160)->Unit(benchmark::kMillisecond);

/// A picture detector on frames with no picture in them: each is searched at the working width and again finer.
void image_empty(benchmark::State& state)
{
    const QuietOutput quiet;
    ImageScene scene;
    const auto frames = emptyFrames(*scene.input, static_cast<int>(state.range(0)));
    std::size_t next = 0;
    // On this thread alone, as its peer.
    for (auto _ : state)
        nqar::serially([&] { scene.detector->detectFrame(frames[next++ % frames.size()]); });
    if (scene.kit->countTrackedFigures() != 0)
        state.SkipWithError("a picture was found where there is none");
}
BENCHMARK(image_empty)->Arg(720)->Arg(2160)->Unit(benchmark::kMillisecond);

/// ORB looking for the picture in the same frames, as the tests' peer does: 2000 features, the ratio test and a
/// homography by RANSAC where enough pass.
void image_empty_ref(benchmark::State& state)
{
    const QuietOutput quiet;
    ImageScene scene;
    const auto frames = emptyFrames(*scene.input, static_cast<int>(state.range(0)));
    const OrbFinder peer(scene.target.picture);
    std::size_t next = 0;
    for (auto _ : state)
        nqar::serially([&] { benchmark::DoNotOptimize(peer.find(frames[next++ % frames.size()]->getImage(0).getMat())); });
}
BENCHMARK(image_empty_ref)->Arg(720)->Arg(2160)->Unit(benchmark::kMillisecond);

/// The picture followed in frames of that height, for the empty frames' cost beside a followed one's.
void image_followed(benchmark::State& state)
{
    const QuietOutput quiet;
    const int height = static_cast<int>(state.range(0));
    const Camera camera({height * 16 / 9, height});
    const Target target{naturalPicture(4), 3.2, 2.4};
    nqar::ref_ptr<FeedInput> input{new FeedInput};
    std::mt19937 random(4);
    std::vector<nqar::ref_ptr<nqar::VideoInput::Frame>> frames;
    for (int index = 0; index < 4; ++index) {
        cv::Mat picture = clutter(camera.size, 30 + index);
        drawTarget(picture, target, facingPose(3.2, 0.4 * camera.size.width, 2 * index, 25, 20,
                                               {camera.size.width / 2.0 + index, camera.size.height / 2.0}, camera),
                   camera);
        degrade(picture, random);
        frames.push_back(input->makeFrame(picture, index));
    }
    nqar::ref_ptr<nqar::ImageKit> kit{new nqar::ImageKit};
    kit->addFigure(std::make_shared<nqar::ImageKit::Figure>(4, nqar::Image(target.picture), cv::Vec2f(3.2f, 2.4f),
                                                            cv::Vec2i(4, 4), kit.get()));
    const nqar::ref_ptr<nqar::ImageDetector> detector(new nqar::ImageDetector(kit));
    detector->detectFrame(frames[0]);
    std::size_t next = 0;
    for (auto _ : state)
        nqar::serially([&] { detector->detectFrame(frames[next++ % frames.size()]); });
    if (kit->countTrackedFigures() != 1)
        state.SkipWithError("the picture was lost");
}
BENCHMARK(image_followed)->Arg(720)->Arg(2160)->Unit(benchmark::kMillisecond);

} // namespace
