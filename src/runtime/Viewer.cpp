#include "runtime/Viewer.h"

#include "foundation/Logger.h"
#include "lua/Error.h"
#include "runtime/GuardedGroup.h"
#include "runtime/PackagePager.h"
#include "scene/shaders/RealizeOperation.h"

namespace nqi {

namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.Viewer");

/// The application's viewer. A script's error that leaves one of its traversals, out of a callback or an event handler
/// that the traversal ran, ends that traversal alone: it is recorded, and the frame goes on, as the next ones do. One
/// that leaves a camera's own callback ends that callback alone, so that what the traversal does after it still runs.
class ApplicationViewer : public osgViewer::Viewer {
public:
    void eventTraversal() override
    {
        const GuardedCameraCallbacks cameras(*this, GuardedCameraCallbacks::EVENT);
        guarded("event", [this] { osgViewer::Viewer::eventTraversal(); });
    }
    void updateTraversal() override
    {
        const GuardedCameraCallbacks cameras(*this, GuardedCameraCallbacks::UPDATE);
        guarded("update", [this] { osgViewer::Viewer::updateTraversal(); });
    }
    void renderingTraversals() override
    {
        const GuardedCameraCallbacks cameras(*this, GuardedCameraCallbacks::CULL);
        guarded("cull or draw", [this] { osgViewer::Viewer::renderingTraversals(); });
    }

private:
    template <class Traversal>
    static void guarded(const char* traversal, const Traversal& traverse)
    {
        try {
            traverse();
        } catch (const nqlua::Error& error) {
            reportTraversalFailure(traversal, error);
        }
    }
};

} // namespace

Viewer::Viewer(Window* window, osgViewer::Viewer* viewer) : window_(window), viewer_(viewer), root_(new GuardedGroup)
{
    logger.info() << "Creating nqi::Viewer";
    if (!viewer_) {
        logger.info() << "Creating osgViewer";
        viewer_ = new ApplicationViewer;
        viewer_->setThreadingModel(osgViewer::ViewerBase::SingleThreaded);
        viewer_->setKeyEventSetsDone(0);
        viewer_->setRealizeOperation(new NQosg::RealizeOperation);
        osg::Camera& camera = *viewer_->getCamera();
        camera.setClearColor({0, 0, 0, 1});
        camera.setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    }

    if (osg::Node* scene = viewer_->getSceneData()) {
        if (osg::Group* group = scene->asGroup()) {
            root_ = group;
        } else {
            root_->addChild(scene);
            viewer_->setSceneData(root_);
        }
    } else {
        viewer_->setSceneData(root_);
    }

    // What the scene's nodes leave for later is read from the package, and only from it.
    PackagePager::becomePrototype();
    viewer_->setDatabasePager(new PackagePager);
    viewer_->setImagePager(new PackageImagePager);

    if (!window_)
        logger.warn() << "Window is null";
}

Viewer::~Viewer()
{
    root_ = nullptr;
    viewer_ = nullptr;
}

} // namespace nqi
