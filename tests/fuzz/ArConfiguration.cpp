#include "Entries.h"
#include "nqar2/FileLoader.h"
#include "nqar2/MarkerSystem.h"
#include "nqar2/base/Exception.h"
#include "nqxml/Document.h"
#include "packages/ConfigTree.h"

#include <opencv2/core.hpp>

#include <sstream>

namespace fuzz {

namespace {

/// A camera that is never started: one stream of 640 by 480.
class Input : public nqar::VideoInput {
public:
    Input() { setStreams({{640, 0, 480, 0}}); }
    void start() override {}
};

/// Pictures from memory: "pattern*" is a small marker pattern, any other name ending in ".png" a textured picture
/// large enough for an image target, and the rest are missing.
class Loader : public nqar::FileLoader {
public:
    nqar::Image loadImage(const std::string& path) override
    {
        if (path.starts_with("pattern"))
            return nqar::Image(pattern_);
        if (path.ends_with(".png"))
            return nqar::Image(picture_);
        throw nqar::Exception("Cannot load image " + path);
    }

private:
    static cv::Mat texture(int width, int height, int cell)
    {
        cv::Mat picture(height, width, CV_8UC1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>((x / cell * 37 + y / cell * 91) % 256);
        return picture;
    }

    cv::Mat pattern_ = texture(32, 32, 8);
    cv::Mat picture_ = texture(400, 300, 16);
};

/// Serves "lua-handler" with handlers that ignore every appearance, after reading the handler's element into the
/// configuration tree that its scripts would get.
class Handlers : public nqar::HandlerConstructor {
public:
    nqar::MarkerHandler* create(const nqxml::Node& element) override
    {
        const nqi::ConfigTree tree(element);
        return new Handler;
    }
    std::vector<std::string> getTypes() const override { return {"lua-handler"}; }

private:
    class Handler : public nqar::MarkerHandler {
        nqar::ref_ptr<nqar::InstanceHandler> createInstance(int) override { return {}; }
    };
};

} // namespace

bool readArConfiguration(Bytes bytes)
{
    static Loader loader;
    static Handlers handlers;
    nqar::HandlerConstructors constructors;
    nqar::addHandlerConstructor(constructors, &handlers);
    try {
        std::istringstream text(std::string(bytes.begin(), bytes.end()));
        const nqxml::Document document(text);
        const nqar::ref_ptr<nqar::MarkerSystem> system(
            new nqar::MarkerSystem(document.getRootNode(), constructors, new Input, &loader, {}, true));
        system->update();
        return true;
    } catch (const std::exception&) {
        // What the package loader passes on as the package's failure.
        return false;
    }
}

} // namespace fuzz
