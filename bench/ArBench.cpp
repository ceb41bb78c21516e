#include "nqar2/DashDotDetector.h"
#include "nqar2/ImageDetector.h"
#include "support/ArScenes.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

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
BENCHMARK(dashdot_frame);

/// The marks of the detector's binarisation: darker by more than 12 in 2 by 2 pixels than in the 16 by 16 around.
cv::Mat darkMarks(const cv::Mat& picture)
{
    cv::Mat grey, working, wide, narrow;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    cv::resize(grey, working, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
    working.convertTo(working, CV_32F);
    cv::blur(working, wide, {16, 16});
    cv::blur(working, narrow, {2, 2});
    cv::Mat marks = wide - narrow > 12;
    return marks;
}

void dashdot_frame_ref(benchmark::State& state)
{
    const nqar::ref_ptr<FeedInput> input(new FeedInput);
    const auto frames = dashDotFrames(*input);
    std::vector<cv::Mat> marks;
    marks.reserve(frames.size());
    for (const auto& frame : frames)
        marks.push_back(darkMarks(frame->getImage(0).getMat()));
    cv::Mat grey, working, integral;
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::size_t index = next++ % frames.size();
        cv::cvtColor(frames[index]->getImage(0).getMat(), grey, cv::COLOR_BGR2GRAY);
        cv::resize(grey, working, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
        cv::integral(working, integral, CV_32F);
        cv::findContours(marks[index], contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
        benchmark::DoNotOptimize(contours.data());
    }
}
BENCHMARK(dashdot_frame_ref);

/// Frames of a picture held at slowly changing poses, and a detector that has found it in the first.
struct ImageScene {
    ImageScene()
    {
        std::mt19937 random(2);
        const Target target{naturalPicture(4), 3.2, 2.4};
        for (int index = 0; index < pictures; ++index) {
            cv::Mat picture = clutter({640, 480}, index);
            drawTarget(picture, target, facingPose(3.2, 260, 2 * index, 25, 20, {320 + 2.0 * index, 240}));
            degrade(picture, random);
            frames.push_back(input->makeFrame(picture, index));
        }
        kit->addFigure(std::make_shared<nqar::ImageKit::Figure>(4, nqar::Image(naturalPicture(4)),
                                                                cv::Vec2f(3.2f, 2.4f), cv::Vec2i(4, 4), kit.get()));
        detector = new nqar::ImageDetector(kit);
    }

    nqar::ref_ptr<FeedInput> input{new FeedInput};
    std::vector<nqar::ref_ptr<nqar::VideoInput::Frame>> frames;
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

void image_track_ref(benchmark::State& state)
{
    ImageScene scene;
    cv::Mat grey, working, descriptors;
    std::vector<cv::KeyPoint> keypoints;
    std::vector<cv::DMatch> matches;
    std::size_t next = 0;
    for (auto _ : state) {
        cv::cvtColor(scene.frames[next++ % scene.frames.size()]->getImage(0).getMat(), grey, cv::COLOR_BGR2GRAY);
        cv::resize(grey, working, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR);
        scene.kit->detectAndCompute(working, cv::Mat(), keypoints, descriptors);
        scene.kit->getMatcher()->match(descriptors, matches);
        benchmark::DoNotOptimize(matches.data());
    }
}
BENCHMARK(image_track_ref);

} // namespace
