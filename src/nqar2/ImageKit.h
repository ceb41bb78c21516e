#pragma once

#include "nqar2/HomographyEstimator.h"
#include "nqar2/Image.h"
#include "nqar2/base/Referenced.h"

#include <opencv2/features2d.hpp>

#include <map>
#include <memory>
#include <vector>

namespace nqar {

/// The natural-image targets (figures) of an "image" detector. Built once while the configuration is read; from
/// then on used on the detector's detection thread, but for one search at a time on the detector's search thread,
/// which uses the matcher and the feature detector and reads only what a figure never changes after it is built.
class ImageKit : public Referenced {
public:
    /// The tracking model of a figure, and the scratch storage that tracking reuses every frame.
    class FigureData {
    public:
        /// One correspondence; a higher score is better.
        struct Match {
            cv::Point2f model;
            cv::Point2f frame;
            float score = 0;
        };

        /// The working image smoothed for that size in pixels: a Gaussian of the next odd kernel size, at most 23.
        const cv::Mat& getBlurred(float size);

        /// The picture's corners in the working image: the outer edges of its corner pixels, (−½, −½) to (W−½, H−½).
        std::vector<cv::Point2f> corners;
        /// Tracking points in working-image pixels, in tracking order; class_id is the grid cell.
        std::vector<cv::KeyPoint> modelPoints;
        /// The area of the convex hull of the model points, in working-image pixels.
        double modelSpread = 0;
        /// Per model point, the state of the current frame: position, response and octave.
        std::vector<cv::KeyPoint> trackPoints;
        /// Key 0: the working image (at most 512 pixels on either side); odd keys: its smoothings.
        std::map<int, cv::Mat> blurCache;
        cv::Mat matchResult;
        cv::Mat patch;
        /// As many as there are model points.
        std::vector<Match> matches;
        /// The input and inliers of the last estimation, x and y interleaved.
        cv::Mat srcPoints;
        cv::Mat dstPoints;
        cv::Mat inliers;
        /// Estimates the homographies of tracking; its buffers and its sequence of samples go on from frame to frame.
        HomographyEstimator estimator;
    };

    /// One target: a detection model (ORB keypoints with BRISK descriptors of the picture scaled to 256 pixels
    /// wide, and of that picture made smaller and larger, all in its pixels) and a tracking model, with the state that
    /// detection and tracking share.
    class Figure {
    public:
        static constexpr int detectionWidth = 256;
        static constexpr int maxWorkingSide = 512;

        /// Adds the descriptors to the kit's matcher, whose index buildIndex() makes. Throws nqar::Exception for a
        /// picture under 256 pixels on a side and for a grid below 1.
        Figure(int id, const Image& picture, cv::Vec2f physSize, const cv::Vec2i& grid, ImageKit* kit);
        virtual ~Figure() = default;

        virtual FigureData& getData() { return data_; }

        int getId() const { return id_; }
        int getState() const { return state_; }
        void setState(int state) { state_ = state; }
        cv::Vec2f getPhysSize() const { return physSize_; }
        const std::vector<cv::Point2f>& getDetectionCorners() const { return detectionCorners_; }
        const std::vector<cv::KeyPoint>& getKeypoints() const { return keypoints_; }

        /// The picture's corners in the current frame, in level-0 pixels of the detector's pyramid that follows it.
        std::vector<cv::Point2f> corners;
        /// (−w/2, −h/2, 0), (w/2, −h/2, 0), (w/2, h/2, 0), (−w/2, h/2, 0).
        std::vector<cv::Point3f> objectCorners;
        /// From the picture (detection or working pixels) to level-0 frame pixels, CV_32F.
        cv::Mat homography;

    private:
        void buildDetectionModel();
        /// Features of the picture at widths smaller and larger than the ORB pyramid's, in detection-image pixels.
        void addRescaledFeatures(const cv::Ptr<cv::ORB>& orb, const cv::Ptr<cv::BRISK>& brisk);
        /// Stacks the features under those that the figure has.
        void addFeatures(const std::vector<cv::KeyPoint>& keypoints, const cv::Mat& descriptors);
        void buildTrackingModel();

        int id_;
        int state_ = 0;
        cv::Vec2f physSize_;
        cv::Vec2i grid_;
        ImageKit* kit_;
        Image image_;
        cv::Mat detectionImage_;
        std::vector<cv::Point2f> detectionCorners_;
        std::vector<cv::KeyPoint> keypoints_;
        cv::Mat descriptors_;
        FigureData data_;
    };

    static constexpr int TRACKED = 1;

    ImageKit();

    void setMaxTrackables(int count) { maxTrackables_ = count; }
    int getMaxTrackables() const { return maxTrackables_; }

    virtual void addFigure(const std::shared_ptr<Figure>& figure) { figures_.push_back(figure); }
    const std::vector<std::shared_ptr<Figure>>& getFigures() const { return figures_; }
    /// Matches against every figure's descriptors once buildIndex() has run after the last figure.
    const cv::Ptr<cv::DescriptorMatcher>& getMatcher() const { return matcher_; }

    /// Makes the matcher's index of the figures' descriptors, once the kit is complete: made for each figure, it
    /// would make a kit's loading take the square of its figures' number. The detector calls it as it is made.
    void buildIndex();
    int countTrackedFigures() const;

    /// At most this many keypoints a search finer than the working width describes in a whole image.
    static constexpr std::size_t maxFineKeypoints = 800;

    /// AGAST keypoints of the image, at most 300 of them, shared among the parts of the image, with their BRISK
    /// descriptors; keypoints that cannot be described are dropped.
    void detectAndCompute(const cv::Mat& image, const cv::Mat& mask, std::vector<cv::KeyPoint>& keypoints,
                          cv::Mat& descriptors) const;
    /// For the searches of a frame wider than the working width: FAST keypoints of the image (the test of AGAST's,
    /// which takes five to six times as long on a large frame), at most `most` of them, shared among the parts of the
    /// image so that a small picture keeps its own, with their BRISK descriptors.
    void detectAndComputeFine(const cv::Mat& image, std::size_t most, std::vector<cv::KeyPoint>& keypoints,
                              cv::Mat& descriptors) const;

private:
    int maxTrackables_ = 1;
    cv::Ptr<cv::DescriptorMatcher> matcher_;
    cv::Ptr<cv::FeatureDetector> detector_;
    cv::Ptr<cv::DescriptorExtractor> extractor_;
    cv::Ptr<cv::FeatureDetector> fineDetector_;
    std::vector<std::shared_ptr<Figure>> figures_;
};

} // namespace nqar
