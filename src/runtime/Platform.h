#pragma once

#include <string>

namespace osg {
class Image;
}

namespace nqi::LuaInterfaces {

/// The services of the host platform that scripts may ask for, published to them as "platform". This class is the
/// built-in platform, which refuses every request with a warning; a host derives from it to offer more.
///
/// Lua does not own it: it must outlive every VM that can reach it. Called on the thread of the calling VM.
class Platform {
public:
    virtual ~Platform() = default;

    virtual bool openInBrowser(const std::string& url);

    /// The image may be null.
    virtual bool saveToGallery(osg::Image* image, const std::string& appTag);

    virtual bool scanMediaFile(const std::string& path);
    virtual bool takeScreenshot();

    /// The built-in platform of the process.
    static Platform& getDefault();
};

} // namespace nqi::LuaInterfaces
