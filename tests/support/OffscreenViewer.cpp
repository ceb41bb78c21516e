/*
 * Renders a scene into an off-screen buffer and hands back its pixels. The constructor creates the
 * context, realizes the viewer, sets up shader composition unless the pipeline is fixedFunction,
 * and then puts its own handler in place of the process-wide notify handler. From there on frame()
 * renders and turns any shader failure that the handler collected into an exception, and draw()
 * adds the reading of the pixels. The destructor puts the former handler back, so the lifetimes of
 * two viewers must not overlap.
 */
#include "support/OffscreenViewer.h"

#include "scene/shaders/RealizeOperation.h"
#include "scene/shaders/Setup.h"
#include "scene/shaders/UniformSetVisitor.h"

#include <osgDB/WriteFile>

#include <iostream>
#include <stdexcept>
#include <utility>

namespace test {
namespace {

constexpr float versionOfGlsl110 = 2.1f;
constexpr double depthRange = 100;

void setUpCamera(osg::Camera& camera, int width, int height)
{
    camera.setGraphicsContext(makeOffscreenContext(width, height));
    camera.setViewport(0, 0, width, height);
    // The context is single-buffered, so the front buffer is the one to draw to and to read from.
    camera.setDrawBuffer(GL_FRONT);
    camera.setReadBuffer(GL_FRONT);
    camera.setClearColor({0, 0, 0, 0});
    // Otherwise the library would fit the near and far planes to the scene's bounds and replace
    // the depth range of the projection set below.
    camera.setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    camera.setProjectionMatrixAsOrtho(-1, 1, -1, 1, -depthRange, depthRange);
    camera.setViewMatrix(osg::Matrix::identity());
}

} // namespace

/// The library tells of a bad shader only in its notifications.
class OffscreenViewer::ShaderErrors : public osg::NotifyHandler {
public:
    void notify(osg::NotifySeverity, const char* message) override
    {
        const std::string text = message;
        const bool isFailure = text.find("glCompileShader") != text.npos || text.find("glLinkProgram") != text.npos;
        // Once a failure is in the log, each later message joins it, whatever its text, so the
        // details that the library reports after the failing call reach the exception too.
        // Messages before that go to stderr.
        if (isFailure || !log_.empty())
            log_ += text;
        else
            std::cerr << text;
    }

    void throwIfAny()
    {
        // The exchange empties the log as it throws, so the next frame starts without the old
        // failure.
        if (!log_.empty())
            throw std::runtime_error(std::exchange(log_, {}));
    }

private:
    std::string log_; ///< From the first failure on.
};

int Picture::count(const osg::Vec4& color, float tolerance) const
{
    int matches = 0;
    for (int y = 0; y < height(); ++y) {
        for (int x = 0; x < width(); ++x) {
            const osg::Vec4 error = at(x, y) - color;
            // The largest of the three differences decides, and alpha is ignored. With a tolerance
            // of 0.02, differences of 0.01, 0.03 and 0 do not match, as 0.03 is too much.
            matches += std::max({std::abs(error.r()), std::abs(error.g()), std::abs(error.b())}) <= tolerance;
        }
    }
    return matches;
}

void Picture::save(const std::filesystem::path& path) const
{
    if (!osgDB::writeImageFile(*image_, path.string()))
        throw std::runtime_error("Cannot write " + path.string());
}

OffscreenViewer::OffscreenViewer(Pipeline pipeline, int width, int height, const osg::ref_ptr<osg::Group>& scene)
    : pipeline_(pipeline),
      formerHandler_(osg::getNotifyHandler()),
      errors_(new ShaderErrors),
      scene_(scene ? scene.get() : new osg::Group),
      viewer_(new osgViewer::Viewer)
{
    viewer_->setThreadingModel(osgViewer::Viewer::SingleThreaded);
    viewer_->setLightingMode(osg::View::NO_LIGHT);
    viewer_->setSceneData(scene_);
    setUpCamera(camera(), width, height);

    // Realizing the viewer runs this operation on the new context. The version number for glsl110
    // is set after that, and before the shader composition is set up.
    const osg::ref_ptr operation = new NQosg::RealizeOperation;
    viewer_->setRealizeOperation(operation);
    viewer_->realize();
    // Mesa reads its own version override once per process, so that could not give both dialects in one run.
    if (pipeline == Pipeline::glsl110)
        operation->setVersionNumber(versionOfGlsl110);
    if (pipeline == Pipeline::fixedFunction)
        camera().getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
    else
        NQosgViewer::setupShaderComposition(viewer_, scene_);
    // Installed last: messages from the set-up above still go to the former handler, which the
    // initializer list saved.
    osg::setNotifyHandler(errors_);
}

OffscreenViewer::~OffscreenViewer()
{
    osg::setNotifyHandler(formerHandler_);
}

void OffscreenViewer::add(const osg::ref_ptr<osg::Node>& node)
{
    if (pipeline_ != Pipeline::fixedFunction) {
        NQosgUtil::UniformSetVisitor visitor;
        node->accept(visitor);
    }
    scene_->addChild(node);
}

void OffscreenViewer::frame(double seconds)
{
    viewer_->frame(seconds);
    // The viewer by default releases the context at the end of a frame, but glFinish() needs a
    // current one. The context then stays current, which draw() relies on for its own GL calls.
    camera().getGraphicsContext()->makeCurrent();
    glFinish();
    errors_->throwIfAny();
}

Picture OffscreenViewer::draw(double seconds)
{
    frame(seconds);
    const osg::GraphicsContext::Traits& traits = *camera().getGraphicsContext()->getTraits();
    const osg::ref_ptr image = new osg::Image;
    glReadBuffer(GL_FRONT);
    image->readPixels(0, 0, traits.width, traits.height, GL_RGBA, GL_UNSIGNED_BYTE);
    return Picture(image);
}

osg::ref_ptr<osg::GraphicsContext> makeOffscreenContext(int width, int height)
{
    const osg::ref_ptr traits = new osg::GraphicsContext::Traits;
    traits->readDISPLAY();
    traits->setUndefinedScreenDetailsToDefaultScreen();
    traits->width = width;
    traits->height = height;
    traits->alpha = 8;
    traits->stencil = 8;
    traits->pbuffer = true;
    traits->doubleBuffer = false;
    osg::ref_ptr context = osg::GraphicsContext::createGraphicsContext(traits);
    if (!context)
        throw std::runtime_error("No OpenGL context: run under scripts/with-display.sh");
    return context;
}

std::ostream& operator<<(std::ostream& stream, Pipeline pipeline)
{
    // Indexed by the enumerator's value, so the order must be that of Pipeline: glsl110 is 1 and
    // gives the second name.
    constexpr const char* names[] = {"glsl150", "glsl110", "fixedFunction"};
    return stream << names[static_cast<int>(pipeline)];
}

} // namespace test
