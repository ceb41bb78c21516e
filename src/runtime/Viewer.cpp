#include "runtime/Viewer.h"

#include "foundation/Logger.h"
#include "lua/Error.h"
#include "runtime/PackagePager.h"
#include "scene/shaders/RealizeOperation.h"

namespace nqi {

namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.Viewer");

/// Records a script's error that left a traversal: the function that failed, its file and line, and the message.
void reportFailure(const char* traversal, const nqlua::Error& error)
{
    logger.err().from(traversal + error.function())
        << "The function" << (error.function().empty() ? "" : " of " + error.function()) << " that the " << traversal
        << " traversal called failed: " << error.what();
}

/// A group whose traversals go over the children it had when they began, each held for the while: what a traversal
/// runs (a package's scripts above all) may take any of them out, its package's own node included. A script's error
/// in an event or update traversal of a child ends that child's traversal alone, so that the other children, and the
/// view's own event handlers after them, still have theirs; one in a cull traversal leaves the visitor's stacks
/// uneven, and ends the whole traversal (see ApplicationViewer).
class SceneRoot : public osg::Group {
public:
    void traverse(osg::NodeVisitor& visitor) override
    {
        const osg::NodeList children = _children;
        const auto type = visitor.getVisitorType();
        if (type != osg::NodeVisitor::EVENT_VISITOR && type != osg::NodeVisitor::UPDATE_VISITOR) {
            for (const osg::ref_ptr<osg::Node>& child : children)
                child->accept(visitor);
            return;
        }
        const std::size_t depth = visitor.getNodePath().size();
        for (const osg::ref_ptr<osg::Node>& child : children)
            try {
                child->accept(visitor);
            } catch (const nqlua::Error& error) {
                visitor.getNodePath().resize(depth);
                reportFailure(type == osg::NodeVisitor::EVENT_VISITOR ? "event" : "update", error);
            }
    }
};

/// The application's viewer. A script's error that leaves one of its traversals, out of a callback or an event handler
/// that the traversal ran, ends that traversal alone: it is recorded, and the frame goes on, as the next ones do.
class ApplicationViewer : public osgViewer::Viewer {
public:
    void eventTraversal() override
    {
        guarded("event", [this] { osgViewer::Viewer::eventTraversal(); });
    }
    void updateTraversal() override
    {
        guarded("update", [this] { osgViewer::Viewer::updateTraversal(); });
    }
    void renderingTraversals() override
    {
        guarded("cull or draw", [this] { osgViewer::Viewer::renderingTraversals(); });
    }

private:
    template <class Traversal>
    static void guarded(const char* traversal, const Traversal& traverse)
    {
        try {
            traverse();
        } catch (const nqlua::Error& error) {
            reportFailure(traversal, error);
        }
    }
};

} // namespace

Viewer::Viewer(Window* window, osgViewer::Viewer* viewer) : window_(window), viewer_(viewer), root_(new SceneRoot)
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
