/*
 * Declares the viewer's ready-made view configurations to Lua, along with a way for a script to
 * supply its own as a function. The base type ViewConfig is built from such a function, and the
 * library's configurations derive from it, so a script calls configure on any of them alike. Small
 * adapters convert between Lua's numbers and the bytes in which WoWVxDisplay stores three of its
 * settings.
 */
#include "bindings/osgViewer/Declarations.h"

#include <osgViewer/View>
#include <osgViewer/config/AcrossAllScreens>
#include <osgViewer/config/SingleScreen>
#include <osgViewer/config/SingleWindow>
#include <osgViewer/config/WoWVxDisplay>

namespace nqlua {
namespace {

using osgViewer::SingleWindow;
using osgViewer::ViewConfig;
using osgViewer::WoWVxDisplay;

/// Sets a view up by calling its function, f(view). Copies made by the library have no function.
class LuaViewConfig : public ViewConfig {
public:
    // This class does not override clone(), so cloning one yields the library's plain ViewConfig,
    // whose configure does nothing.
    explicit LuaViewConfig(std::shared_ptr<nqlua::Callback> function) : function_(std::move(function)) {}

    // The function receives the very view being set up, by address, so what it changes there
    // remains after the call.
    void configure(osgViewer::View& view) const override { function_->call(&view); }

private:
    // Shared ownership keeps the callback alive for as long as this configuration exists.
    std::shared_ptr<nqlua::Callback> function_;
};

/// The display keeps its settings in bytes, and reads them back as doubles.
template <void (WoWVxDisplay::*setter)(unsigned char)>
void setByte(WoWVxDisplay& self, unsigned value)
{
    (self.*setter)(static_cast<unsigned char>(value));
}

// Undoes the library's widening to double, so that scripts get a whole number: 200 is stored as a
// byte, read as 200.0 and returned as 200.
template <double (WoWVxDisplay::*getter)() const>
unsigned getByte(const WoWVxDisplay& self)
{
    return static_cast<unsigned>((self.*getter)());
}

// The first four parameters are unsigned and the last four are floats, so two swapped within a
// group would still compile. Their order has to match both the library's constructor and the names
// listed where this factory is declared.
WoWVxDisplay* makeWoWVxDisplay(unsigned screenNum, unsigned content, unsigned factor, unsigned offset, float zd,
                               float vz, float m, float c)
{
    // Keeps the low eight bits, as setByte does: 255 stays 255, while 300 becomes 44.
    const auto byte = [](unsigned value) { return static_cast<unsigned char>(value); };
    return new WoWVxDisplay(screenNum, byte(content), byte(factor), byte(offset), zd, vz, m, c);
}

} // namespace

// The lambdas take the view by reference, which cannot stand for nil, hence nilIsNoMatch. They
// call through the base type, and configure is virtual, so one declaration serves every derived
// configuration.
void declareViewerConfigurations(LibraryIndex& index)
{
    // clang-format off
    Class<ViewConfig, Bases<osg::Object>>(index, "osgViewer.ViewConfig")
        .factory([](std::shared_ptr<nqlua::Callback> f) { return new LuaViewConfig(std::move(f)); }, "f")
        .method("configure", [](const ViewConfig& self, osgViewer::View& view) { self.configure(view); }, nilIsNoMatch("view"))
        .method("getActiveDisplaySetting", [](const ViewConfig& self, osgViewer::View& view) { return self.getActiveDisplaySetting(view); }, nilIsNoMatch("view"));

    Class<osgViewer::AcrossAllScreens, Bases<ViewConfig>>(index, "osgViewer.AcrossAllScreens")
        .constructor<>();

    // Default arguments of a C++ constructor are not visible to a template, so each number of
    // arguments that scripts may pass needs a constructor entry of its own.
    Class<osgViewer::SingleScreen, Bases<ViewConfig>>(index, "osgViewer.SingleScreen")
        .constructor<>()
        .constructor<unsigned>("screenNum");

    Class<SingleWindow, Bases<ViewConfig>>(index, "osgViewer.SingleWindow")
        .constructor<>()
        .constructor<int, int, int, int>("x", "y", "width", "height")
        .constructor<int, int, int, int, unsigned>("x", "y", "width", "height", "screenNum")
        .method("getX", &SingleWindow::getX)
        .method("getY", &SingleWindow::getY)
        .method("getWidth", &SingleWindow::getWidth)
        .method("getHeight", &SingleWindow::getHeight)
        .method("getScreenNum", &SingleWindow::getScreenNum)
        .method("getWindowDecoration", &SingleWindow::getWindowDecoration)
        .method("getOverrideRedirect", &SingleWindow::getOverrideRedirect)
        .method("setX", &SingleWindow::setX, "x")
        .method("setY", &SingleWindow::setY, "y")
        .method("setWidth", &SingleWindow::setWidth, "width")
        .method("setHeight", &SingleWindow::setHeight, "height")
        .method("setScreenNum", &SingleWindow::setScreenNum, "screenNum")
        .method("setWindowDecoration", &SingleWindow::setWindowDecoration, "decoration")
        .method("setOverrideRedirect", &SingleWindow::setOverrideRedirect, "override");

    // The meaning of the first argument depends on the form: it is the display type in the short
    // constructors, but the screen number in the one with eight arguments. Content, factor and
    // offset go through the byte adapters; the disparity settings are not bytes and bind directly.
    Class<WoWVxDisplay, Bases<ViewConfig>>(index, "osgViewer.WoWVxDisplay")
        .constructor<>()
        .constructor<unsigned>("type")
        .constructor<unsigned, unsigned>("type", "screenNum")
        .factory(makeWoWVxDisplay, "screenNum", "wow_content", "wow_factor", "wow_offset", "wow_disparity_Zd", "wow_disparity_vz", "wow_disparity_M", "wow_disparity_C")
        .method("WoWVx20", &WoWVxDisplay::WoWVx20)
        .method("WoWVx42", &WoWVxDisplay::WoWVx42)
        .method("getContent", getByte<&WoWVxDisplay::getContent>)
        .method("getDisparityC", &WoWVxDisplay::getDisparityC)
        .method("getDisparityM", &WoWVxDisplay::getDisparityM)
        .method("getDisparityVZ", &WoWVxDisplay::getDisparityVZ)
        .method("getDisparityZD", &WoWVxDisplay::getDisparityZD)
        .method("getFactor", getByte<&WoWVxDisplay::getFactor>)
        .method("getOffset", getByte<&WoWVxDisplay::getOffset>)
        .method("getScreenNum", &WoWVxDisplay::getScreenNum)
        .method("setContent", setByte<&WoWVxDisplay::setContent>, "content")
        .method("setDisparityC", &WoWVxDisplay::setDisparityC, "c")
        .method("setDisparityM", &WoWVxDisplay::setDisparityM, "dm")
        .method("setDisparityVZ", &WoWVxDisplay::setDisparityVZ, "dvz")
        .method("setDisparityZD", &WoWVxDisplay::setDisparityZD, "dzd")
        .method("setFactor", setByte<&WoWVxDisplay::setFactor>, "factor")
        .method("setOffset", setByte<&WoWVxDisplay::setOffset>, "offset")
        .method("setScreenNum", &WoWVxDisplay::setScreenNum, "screenNum");
    // clang-format on
}

} // namespace nqlua
