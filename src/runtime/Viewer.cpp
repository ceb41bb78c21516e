#include "runtime/Viewer.h"

#include "foundation/Logger.h"
#include "runtime/PackagePager.h"
#include "scene/shaders/RealizeOperation.h"

namespace nqi {

namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.Viewer");

/// A group whose traversals go over the children it had when they began, each held for the while: what a traversal
/// runs (a package's scripts above all) may take any of them out, its package's own node included.
class SceneRoot : public osg::Group {
public:
    void traverse(osg::NodeVisitor& visitor) override
    {
        const osg::NodeList children = _children;
        for (const osg::ref_ptr<osg::Node>& child : children)
            child->accept(visitor);
    }
};

} // namespace

Viewer::Viewer(Window* window, osgViewer::Viewer* viewer) : window_(window), viewer_(viewer), root_(new SceneRoot)
{
    logger.info() << "Creating nqi::Viewer";
    if (!viewer_) {
        logger.info() << "Creating osgViewer";
        viewer_ = new osgViewer::Viewer;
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
