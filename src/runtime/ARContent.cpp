// What the runtime registers for packages with an AR configuration: the node that the content reader shows, and the
// preprocessing of load requests that opens their camera.

#include "foundation/Exception.h"
#include "nqar2/VideoServer.h"
#include "packages/PackReaderRegistry.h"
#include "runtime/ARNode.h"
#include "runtime/NQIContentReaderLua.h"
#include "runtime/Viewer.h"

namespace nqi {
namespace {

/// The window's shape, or the viewport's where there is no window; 0 when neither is known.
double screenRatioOf(const Viewer& viewer)
{
    if (Window* window = viewer.getWindow(); window && window->getHeight() > 0)
        return static_cast<double>(window->getWidth()) / window->getHeight();
    const osg::Viewport* viewport = viewer.getViewer()->getCamera()->getViewport();
    return viewport && viewport->height() > 0 ? viewport->width() / viewport->height() : 0;
}

NQIContentReaderLua::ARContent makeARContent(const std::string& configFile, const ArchivePtr& archive,
                                             const ContentContext& context)
{
    const osg::ref_ptr<ARNodeLua> node = new ARNodeLua;
    node->init(configFile, archive, context);
    Viewer* viewer = context.viewer;
    return {node, [engine = node->getAREngine(), viewer] {
                if (!viewer)
                    return;
                viewer->getViewer()->addEventHandler(engine->getResizeHandler());
                engine->setScreenRatio(screenRatioOf(*viewer));
            }};
}

/// Keeps the request's camera open while the package loads, and gives the package the viewer's camera to drive.
void preprocess(ContentContext& context)
{
    if (!context.camera_ptr && (context.loadFlags & ContentContext::LOAD_SCENE)) {
        if (context.camera_index < 0)
            throw ContentException("Neiser camera_ptr nor camera_index given!");
        const std::shared_ptr<nqar::VideoServer> server = nqar::VideoServer::instance();
        const auto ids = server ? server->getVideoInputIds() : std::vector<nqar::VideoServer::VideoInputId>();
        nqar::ref_ptr<nqar::VideoInput> input;
        if (static_cast<unsigned>(context.camera_index) < ids.size())
            input = server->openVideoInput(ids[static_cast<unsigned>(context.camera_index)]);
        if (!input)
            throw ContentException("Selected video camera is no longer there.");
        context.camera_ptr = std::shared_ptr<nqar::VideoInput>(input.get(), [input](nqar::VideoInput*) {});
    }
    if ((context.cameraFlags & ContentContext::CAMERA_USE_VIEWER) && !context.camera && context.viewer)
        context.camera = context.viewer->getViewer()->getCamera();
}

[[maybe_unused]] const bool registered = [] {
    NQIContentReaderLua::setARNodeFactory(makeARContent);
    PackReaderRegistry::instance().setPreprocessor(preprocess);
    return true;
}();

} // namespace
} // namespace nqi
