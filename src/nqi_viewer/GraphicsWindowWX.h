#pragma once

#include <osgViewer/GraphicsWindow>

namespace nqi::wx {

class GraphicsCanvas;

/// The scene library's view of the canvas: realising, making current and swapping reach the canvas through it, and
/// the canvas feeds window input into its event queue. Owned by the canvas, which clears the pointer back to itself
/// when it goes; a window left without canvas is not valid and does nothing.
class GraphicsWindowWX : public osgViewer::GraphicsWindowEmbedded {
public:
    /// Throws NQ::Exception for a null canvas. The traits take the canvas's place and size in every case.
    explicit GraphicsWindowWX(GraphicsCanvas* canvas, osg::GraphicsContext::Traits* traits = nullptr);

    bool isSameKindAs(const osg::Object* object) const override;
    const char* libraryName() const override { return "nq_nqi.nqi_wx"; }
    const char* className() const override { return "GraphicsWindowWX"; }

    bool valid() const override { return canvas_ != nullptr; }
    bool realizeImplementation() override;
    bool isRealizedImplementation() const override { return realized_; }
    bool makeCurrentImplementation() override;
    void swapBuffersImplementation() override;
    void grabFocus() override;
    void grabFocusIfPointerInWindow() override;

    /// Called by the canvas as it goes.
    void detachCanvas() { canvas_ = nullptr; }

protected:
    ~GraphicsWindowWX() override;

private:
    bool realized_ = false;
    GraphicsCanvas* canvas_;
};

} // namespace nqi::wx
