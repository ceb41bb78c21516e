#pragma once

#include <osg/Image>
#include <osg/Notify>
#include <osgViewer/Viewer>

#include <filesystem>
#include <string>

namespace test {

/// What a viewer draws with.
enum class Pipeline {
    glsl150,      ///< Composed programs, for the OpenGL that the driver has.
    glsl110,      ///< Composed programs, as for OpenGL 2.1.
    fixedFunction ///< No composition: the library's own drawing, to compare with.
};

/// The pixels of one frame. Row 0 is the bottom one, and channels run from 0 to 1.
class Picture {
public:
    explicit Picture(const osg::ref_ptr<osg::Image>& image) : image_(image) {}

    int width() const { return image_->s(); }
    int height() const { return image_->t(); }
    osg::Vec4 at(int x, int y) const { return image_->getColor(x, y); }
    osg::Vec4 centre() const { return at(width() / 2, height() / 2); }

    /// The number of pixels whose red, green and blue are within the tolerance of the colour's.
    int count(const osg::Vec4& color, float tolerance = 0.02f) const;

    /// Writes an image file, to look at.
    void save(const std::filesystem::path& path) const;

private:
    osg::ref_ptr<osg::Image> image_;
};

/// A single-threaded viewer on an off-screen RGBA buffer, set up as the application's is. It needs an X display
/// (nq_add_test with DISPLAY), and there is one at a time.
///
///     OffscreenViewer viewer(Pipeline::glsl110);
///     viewer.add(makeQuad());
///     EXPECT_THAT(viewer.draw().centre(), IsColor(1, 1, 1));
///
/// The camera starts at the origin and looks along -z, seeing x and y from -1 to 1 and z from -100 to 100 without
/// perspective. The background is transparent black. There is no light, and lighting is off.
class OffscreenViewer {
public:
    /// Runs the shader set-up over the scene, or over a new empty group. Throws when there is no display.
    explicit OffscreenViewer(Pipeline pipeline = Pipeline::glsl150, int width = 64, int height = 64,
                             const osg::ref_ptr<osg::Group>& scene = nullptr);
    ~OffscreenViewer();

    osgViewer::Viewer& viewer() { return *viewer_; }
    osg::Camera& camera() { return *viewer_->getCamera(); }

    /// What is added here directly is drawn as it is, like a node that a script makes.
    osg::Group& scene() { return *scene_; }

    /// Converts the node to the shader vocabulary, as loading a model does, and adds it to the scene.
    void add(const osg::ref_ptr<osg::Node>& node);

    /// Runs one frame at the simulation time, to its end. Throws std::runtime_error with the driver's log when a
    /// shader does not compile or a program does not link.
    void frame(double seconds = 0);

    /// frame(), and its pixels.
    Picture draw(double seconds = 0);

private:
    class ShaderErrors;

    Pipeline pipeline_;
    osg::ref_ptr<osg::NotifyHandler> formerHandler_;
    osg::ref_ptr<ShaderErrors> errors_;
    osg::ref_ptr<osg::Group> scene_;
    osg::ref_ptr<osgViewer::Viewer> viewer_;
};

/// A single-buffered RGBA context with depth and stencil. Throws when there is no display.
osg::ref_ptr<osg::GraphicsContext> makeOffscreenContext(int width, int height);

/// Names the cases of a test that has the pipeline for its parameter.
std::ostream& operator<<(std::ostream& stream, Pipeline pipeline);

} // namespace test
