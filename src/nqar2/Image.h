#pragma once

#include <opencv2/core/mat.hpp>

#include <memory>
#include <string>
#include <vector>

namespace nqar {

/// A copy-on-write handle of a cv::Mat. Copies share the pixels; mutable access first makes them private when
/// another handle shares them. Any thread may use a handle of its own.
class Image {
public:
    /// The pixel layout, which decides the grey conversion.
    struct Format {
        enum Depth { UINT8 = 0, FLOAT32 = 1 };
        enum Order { BGR = 0, RGB = 1, RGBA = 2 };

        int depth = UINT8;
        int channels = 0;
        int order = BGR;
        double maximum = 255;
    };

    Image() = default;

    /// Shares the matrix's pixels; BGR order unless said otherwise.
    explicit Image(const cv::Mat& mat, int order = Format::BGR);

    /// A new image of that depth (Format::Depth) and channel count; the pixels are not initialised.
    static Image create(int depth, int channels, int width, int height);

    /// The file as the image codecs read it, all channels and the stored depth kept; invalid when unreadable. Throws
    /// nqar::Exception for a PNG or JPEG file whose header claims more than NQ::maxPicturePixels.
    static Image load(const std::string& path);

    /// The bytes of an image file, decoded to one grey channel; invalid when undecodable. Throws as load() does.
    static Image decode(const std::vector<unsigned char>& bytes);

    const cv::Mat& getMat() const;
    cv::Mat& getMat();

    /// Represents the matrix, sharing its pixels.
    void setMat(const cv::Mat& mat);

    int getWidth() const { return getMat().cols; }
    int getHeight() const { return getMat().rows; }
    bool isValid() const { return rep_ && rep_->mat.data && rep_->mat.total() > 0; }

    /// Throws nqar::Exception "Unknown image format!" for an empty handle.
    Format getFormat() const;

private:
    struct Rep {
        cv::Mat mat;
        int order = Format::BGR;
    };

    std::shared_ptr<Rep> rep_;
};

} // namespace nqar
