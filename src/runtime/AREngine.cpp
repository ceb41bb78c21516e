/*
 * Runs marker tracking for a scene: it builds the marker system from a configuration, fits the
 * camera's projection to the video picture, and passes each frame on to event handlers. Handler
 * constructors are wrapped on registration, and the wrappers wrap in turn the handlers and
 * instances that they create; all share one counter of visible markers, held by shared pointer.
 * init() builds the marker system before it reads the view settings, since the projection is
 * computed from that system's camera setup. After that the scene traversal drives update(), and
 * window resizes drive setScreenRatio().
 */
#include "runtime/AREngine.h"

#include "foundation/Logger.h"
#include "nqxml/Node.h"
#include "runtime/ARNode.h"
#include "runtime/GuardedGroup.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace nqi {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.AREngine");

constexpr double defaultScreenRatio = 4.0 / 3.0;

/// Counts its appearance among the visible ones from creation until it is lost.
class CountingInstance : public nqar::InstanceHandler {
public:
    /// The appearance has been counted already.
    CountingInstance(nqar::ref_ptr<nqar::InstanceHandler> instance, std::shared_ptr<int> visible)
        : instance_(std::move(instance)), visible_(std::move(visible))
    {
    }

    // An instance released without lost() still gives its count back; after lost() the flag
    // prevents a second decrement. With two visible, lost() leaves 1 and the destructor keeps it
    // at 1.
    ~CountingInstance() override
    {
        if (!lost_)
            --*visible_;
    }

    void update(const double position[3], const double rotation[3]) override { instance_->update(position, rotation); }

    void lost() override
    {
        // The count drops before the wrapped instance is told, so code that it runs already sees
        // the marker as gone.
        if (!lost_)
            --*visible_;
        lost_ = true;
        instance_->lost();
    }

private:
    nqar::ref_ptr<nqar::InstanceHandler> instance_;
    std::shared_ptr<int> visible_;
    bool lost_ = false;
};

// Counts an appearance before the wrapped handler hears of it, and takes the count back if no
// instance comes of it. On success the CountingInstance takes over the duty to decrement.
class CountingHandler : public nqar::MarkerHandler {
public:
    CountingHandler(nqar::ref_ptr<nqar::MarkerHandler> handler, std::shared_ptr<int> visible)
        : handler_(std::move(handler)), visible_(std::move(visible))
    {
    }

    nqar::ref_ptr<nqar::InstanceHandler> createInstance(int markerId) override
    {
        // The handler already counts the appearance it is told of.
        ++*visible_;
        nqar::ref_ptr<nqar::InstanceHandler> instance;
        try {
            instance = handler_->createInstance(markerId);
        } catch (...) {
            // No CountingInstance exists yet to undo the increment, so it is undone here before
            // the exception goes on.
            --*visible_;
            throw;
        }
        if (!instance) {
            --*visible_;
            return nullptr;
        }
        return new CountingInstance(std::move(instance), visible_);
    }

private:
    nqar::ref_ptr<nqar::MarkerHandler> handler_;
    std::shared_ptr<int> visible_;
};

/// The first child element of that name read as a number, when there is one; it must hold text.
bool readChildNumber(const nqxml::Node& markers, const std::string& name, double& value, nqxml::NumberRange range = {})
{
    // Without the element `value` stays as it was, so callers preset it with their default.
    const auto element = markers.childElements(name);
    if (!element)
        return false;
    value = nqxml::getTextNumber(*element, range);
    return true;
}

/// The plane's distance as the configuration writes it, or the default.
std::string planeText(const nqxml::Node& markers, const std::string& name, double value)
{
    if (const auto element = markers.childElements(name))
        return nqxml::requireTextChild(*element)->getText();
    // The classic locale keeps a point as the decimal sign, whatever the program's global locale
    // is.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

/// The camera picture keeps its shape and covers the window; the surplus falls outside on one axis.
AREngine::Rectangle coveringRectangle(double cameraRatio, double screenRatio)
{
    AREngine::Rectangle rectangle;
    // Only the axis with the surplus is widened; the other keeps Rectangle's initial values. A
    // camera ratio of 2.0 on a screen of 1.6 gives left -1.25 and right 1.25; 1.6 on 2.0 gives
    // bottom -1.25 and top 1.25.
    if (cameraRatio > screenRatio) {
        rectangle.left = -(cameraRatio / screenRatio);
        rectangle.right = cameraRatio / screenRatio;
    } else {
        rectangle.bottom = -(screenRatio / cameraRatio);
        rectangle.top = screenRatio / cameraRatio;
    }
    return rectangle;
}

double ratioOf(const nqar::VideoInput& input)
{
    const nqar::VideoInput::StreamInfo stream = input.getStreamInfo(0);
    return static_cast<double>(stream.width) / static_cast<double>(stream.height);
}

// Rejects zero, negative, infinite and NaN ratios. The divisions are in floating point, so a
// height of 0 arrives here as infinity or NaN.
bool isUsableRatio(double ratio)
{
    return std::isfinite(ratio) && ratio > 0;
}

} // namespace

/// Puts each appearance of its constructor's handlers among the engine's visible markers.
class AREngine::CountingConstructor : public nqar::HandlerConstructor {
public:
    CountingConstructor(nqar::HandlerConstructor& constructor, std::shared_ptr<int> visible)
        : constructor_(constructor), visible_(std::move(visible))
    {
    }

    nqar::MarkerHandler* create(const nqxml::Node& handler) override
    {
        nqar::ref_ptr<nqar::MarkerHandler> created(constructor_.create(handler));
        // A null result is passed on unwrapped, so the caller still sees that no handler was made.
        if (!created)
            return nullptr;
        return new CountingHandler(std::move(created), visible_);
    }

    std::vector<std::string> getTypes() const override { return constructor_.getTypes(); }

private:
    // Only a reference: the engine keeps the constructor alive in handlerConstructors_.
    nqar::HandlerConstructor& constructor_;
    std::shared_ptr<int> visible_;
};

bool AREngine::ResizeHandler::handle(const osgGA::GUIEventAdapter& event, osgGA::GUIActionAdapter&)
{
    if (engine_ && event.getEventType() == osgGA::GUIEventAdapter::RESIZE)
        engine_->setScreenRatio(static_cast<double>(event.getWindowWidth()) /
                                static_cast<double>(event.getWindowHeight()));
    // Not consumed, so that other event handlers see the resize too.
    return false;
}

AREngine::AREngine() : sceneRoot_(new GuardedGroup), modelsRoot_(new GuardedGroup), resizeHandler_(new ResizeHandler(this))
{
    sceneRoot_->addChild(modelsRoot_);
}

AREngine::~AREngine()
{
    // The viewer may hold the resize handler longer than the engine lives; with the pointer
    // cleared, handle() ignores later resizes.
    resizeHandler_->engine_ = nullptr;
    modelsRoot_ = nullptr;
    sceneRoot_ = nullptr;
    logger.info() << "Destroyed!";
    // The marker system goes first, so that its threads stop and its handlers release the scripts' VMs.
    markerSystem_ = nullptr;
}

void AREngine::init(const nqxml::Node& markers, const nqar::ref_ptr<nqar::VideoInput>& input, nqar::FileLoader* loader,
                    osg::Camera* camera)
{
    logger.info() << "Initing...";
    camera_ = camera;
    if (camera) {
        logger.info() << "Init camera";
        // The eye sits at the origin and looks along -Z with Y up, so the projection alone fits
        // the scene to the picture.
        camera->setViewMatrixAsLookAt({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    } else {
        logger.info() << "No camera given";
    }

    logger.info() << "NQar marker system...";
    markerSystem_ = new nqar::MarkerSystem(markers, handlerRegistry_, input, loader);
    logger.info() << "NQar marker system inited";

    // Must follow the creation of the marker system: adjustToViewport() returns without effect
    // while there is none.
    readViewSettings(markers, ratioOf(*input));
    readChildNumber(markers, "nomarkers_delay", noMarkersDelay_);
    logger.info() << "Inited!";
}

void AREngine::readViewSettings(const nqxml::Node& markers, double cameraRatio)
{
    logger.info() << "Init viewport: screen ratio";
    double screenRatio = defaultScreenRatio;
    readChildNumber(markers, "screen_ratio", screenRatio);

    logger.info() << "Init viewport: left/right/top/bottom";
    // An explicit viewport wins over screen_ratio, which then has no effect on the rectangle.
    if (const auto viewport = markers.childElements("viewport")) {
        viewport_.left = nqxml::getNumber(*viewport, "left");
        viewport_.right = nqxml::getNumber(*viewport, "right");
        viewport_.bottom = nqxml::getNumber(*viewport, "bottom");
        viewport_.top = nqxml::getNumber(*viewport, "top");
    } else {
        viewport_ = coveringRectangle(cameraRatio, screenRatio);
    }

    logger.info() << "Init viewport: near/far";
    // Both planes are read before adjustToViewport(), which builds them into the matrix. Equal
    // planes are refused as well as reversed ones.
    readChildNumber(markers, "near", near_, nqxml::positive);
    readChildNumber(markers, "far", far_, nqxml::positive);
    if (near_ >= far_)
        throw nqxml::XmlError(markers.getDocumentName() + ": the near plane (" + planeText(markers, "near", near_) +
                              ") must lie before the far one (" + planeText(markers, "far", far_) + ")");

    logger.info() << "Init viewport: adjustToViewport";
    adjustToViewport(viewport_);
    logger.info() << "Init viewport: Done";
}

// Handlers run only when the marker system's update() returns true, and the first that returns
// true for FRAME ends the round. Expired handlers in the copy fail to lock and are skipped.
void AREngine::update()
{
    if (!markerSystem_ || !markerSystem_->update())
        return;
    // A copy, since a handler may add handlers; expired ones are forgotten.
    const auto handlers = eventsHandlers_;
    eventsHandlers_.remove_if([](const std::weak_ptr<EventsHandler>& handler) { return handler.expired(); });
    for (const auto& weak : handlers)
        if (const auto handler = weak.lock(); handler && handler->handleEvent(FRAME))
            return;
}

// Replaces the projection only; viewport_ keeps what the configuration gave. Without a camera or
// marker system, or with an unusable ratio, the projection stays as it is.
void AREngine::setScreenRatio(double ratio)
{
    if (!isUsableRatio(ratio) || !camera_.valid() || !markerSystem_)
        return;
    const double cameraRatio = ratioOf(*markerSystem_->getVideoInput());
    if (!isUsableRatio(cameraRatio))
        return;
    adjustToViewport(coveringRectangle(cameraRatio, ratio));
}

void AREngine::adjustToViewport(const Rectangle& rectangle)
{
    osg::ref_ptr<osg::Camera> camera;
    if (!camera_.lock(camera) || !markerSystem_)
        return;
    const nqar::CameraSetup& setup = *markerSystem_->getMarkerPipeline()->getCameraSetup();
    if (setup.getNumCameras() == 0)
        return;
    // Only the rectangle's extent counts, not its position: left -1.25 and right 1.25 give a half
    // width of 1.25, as would 0 and 2.5.
    const double halfWidth = (rectangle.right - rectangle.left) * 0.5;
    const double halfHeight = (rectangle.top - rectangle.bottom) * 0.5;
    double matrix[16];
    setup.getCamera(0).getProjectionMatrix(halfWidth, halfHeight, near_, far_, matrix);
    float rounded[16];
    for (int index = 0; index < 16; ++index)
        rounded[index] = static_cast<float>(matrix[index]);
    camera->setProjectionMatrix(osg::Matrixf(rounded));
}

void AREngine::addHandlerConstructor(std::shared_ptr<nqar::HandlerConstructor> constructor)
{
    // The registry gets a raw pointer to the wrapper. The wrapper is held by unique_ptr, so its
    // address stays the same when the container grows.
    auto& counting =
        countingConstructors_.emplace_back(std::make_unique<CountingConstructor>(*constructor, visibleMarkers_));
    nqar::addHandlerConstructor(handlerRegistry_, counting.get());
    // Keeps alive the constructor that the wrapper refers to.
    handlerConstructors_.push_back(std::move(constructor));
}

void AREngine::addEventsHandler(std::weak_ptr<EventsHandler> handler)
{
    eventsHandlers_.push_back(std::move(handler));
}

void AREngineEnergy::operator()(osg::Node* node, osg::NodeVisitor* visitor)
{
    // A script may take the node out of the scene, and with it the last references to the node, to this callback
    // and to the engine; they all go once the traversal has left them.
    const osg::ref_ptr<AREngineEnergy> self(this);
    const osg::ref_ptr<osg::Node> traversed(node);
    const std::shared_ptr<AREngine> engine = engine_;
    // Taken before update(), so that only a node that had a parent and lost its last one during
    // this traversal counts as having left; a node without parents from the start does not.
    const unsigned parents = node->getNumParents();
    try {
        engine->update();
    } catch (const std::exception&) {
        // An events handler failed; the handlers after it miss this frame only.
    }
    // Runs even when a handler threw, so the children are still visited in this frame.
    traverse(node, visitor);
    if (auto* own = dynamic_cast<ARNode*>(node); own && parents > 0 && node->getNumParents() == 0)
        own->leftTheScene();
}

} // namespace nqi
