/*
 * Bridges the scene library's graphics window calls to the canvas. The constructor fills the
 * traits from the canvas, realising has the canvas make its OpenGL context and then prepares the
 * event queue, and later make-current and swap calls are forwarded. The canvas pointer is the
 * shared state: once it is null, each forwarding call does nothing or returns false.
 */
#include "nqi_viewer/GraphicsWindowWX.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "nqi_viewer/GraphicsCanvas.h"

#include <wx/app.h>
#include <wx/utils.h>

namespace nqi::wx {

namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_wx.GraphicsWindowWX");

osg::GraphicsContext::Traits* defaultTraits()
{
    auto* traits = new osg::GraphicsContext::Traits;
    traits->doubleBuffer = true;
    return traits;
}

} // namespace

GraphicsWindowWX::GraphicsWindowWX(GraphicsCanvas* canvas, osg::GraphicsContext::Traits* traits)
    : GraphicsWindowEmbedded(traits), canvas_(canvas)
{
    if (!canvas)
        throw NQ::Exception("GraphicsWindowWX: null canvas is given!", -1);
    if (!_traits)
        _traits = defaultTraits();
    // ToPhys turns the toolkit's logical units into physical pixels, in which OpenGL measures; on
    // a scaled display the two differ.
    const wxPoint position = canvas->ToPhys(canvas->GetPosition());
    const wxSize size = canvas->ToPhys(canvas->GetSize());
    _traits->x = position.x;
    _traits->y = position.y;
    _traits->width = size.x;
    _traits->height = size.y;
}

GraphicsWindowWX::~GraphicsWindowWX()
{
    // The pointer is null here if the canvas detached first, and then the canvas is not touched.
    if (canvas_) {
        canvas_->releaseGraphicsWindow();
        canvas_ = nullptr;
    }
}

bool GraphicsWindowWX::isSameKindAs(const osg::Object* object) const
{
    return dynamic_cast<const GraphicsWindowWX*>(object) != nullptr;
}

bool GraphicsWindowWX::realizeImplementation()
{
    logger.info() << "realizeImplementation...";
    // A repeated call succeeds without making a second context.
    if (realized_) {
        logger.warn() << "realizeImplementation: Already realized";
        return true;
    }
    if (!canvas_) {
        logger.err() << "realizeImplementation: canvas is not set!";
        return false;
    }
    if (!canvas_->initGLContext()) {
        logger.err() << "realizeImplementation: Cannot init OpenGL context";
        return false;
    }
    logger.info() << "realizeImplementation: Realized!";
    realized_ = true;
    // Needs the context that initGLContext() has just made; the call comes back through
    // makeCurrentImplementation().
    makeCurrent();
    // The toolkit counts y from the top edge down, so the queue has to be told, or pointer
    // positions would be read upside down.
    getEventQueue()->getCurrentEventState()->setMouseYOrientation(osgGA::GUIEventAdapter::Y_INCREASING_DOWNWARDS);
    // Copies the place and size that the constructor put into the traits to the queue, as the
    // rectangle for pointer coordinates.
    getEventQueue()->syncWindowRectangleWithGraphicsContext();
    return true;
}

bool GraphicsWindowWX::makeCurrentImplementation()
{
    return canvas_ && canvas_->makeCurrent();
}

void GraphicsWindowWX::swapBuffersImplementation()
{
    if (canvas_)
        canvas_->swapBuffers();
}

void GraphicsWindowWX::grabFocus()
{
    // Focus belongs to the GUI thread.
    if (canvas_)
        canvas_->CallAfter([canvas = canvas_] { canvas->SetFocus(); });
}

void GraphicsWindowWX::grabFocusIfPointerInWindow()
{
    if (canvas_)
        canvas_->CallAfter([canvas = canvas_] {
            wxPoint pointer;
            // Asked when the queued call runs, so the pointer's place at that moment decides, not
            // its place at the request.
            if (wxFindWindowAtPointer(pointer) == canvas)
                canvas->SetFocus();
        });
}

} // namespace nqi::wx
