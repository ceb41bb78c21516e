/*
 * Declares the stock osgViewer event handlers to the index: on-screen help, statistics, window
 * size, threading, vertical sync, LOD scale and camera path recording. Each chained block ties Lua
 * names to the library's own member functions, so the behaviour behind a name stays in osgViewer.
 * Lambdas stand in where a C++ default argument must be offered as a shorter call, since a member
 * function pointer carries no defaults.
 */
#include "bindings/osgViewer/Declarations.h"

#include <osgViewer/ViewerEventHandlers>

namespace nqlua {

// The aliases are local to the function, so names as general as Handler and Text do not spread
// through nqlua. HelpHandler's factory leaves its constructor's optional application usage at the
// default; a script cannot pass one.
void declareViewerHandlers(LibraryIndex& index)
{
    using osgViewer::HelpHandler;
    using osgViewer::LODScaleHandler;
    using osgViewer::RecordCameraPathHandler;
    using osgViewer::StatsHandler;
    using osgViewer::ThreadingHandler;
    using osgViewer::ToggleSyncToVBlankHandler;
    using osgViewer::WindowSizeHandler;
    using Handler = osgGA::GUIEventHandler;
    using Text = const std::string&;

    // clang-format off
    Class<HelpHandler, Bases<Handler>>(index, "osgViewer.HelpHandler")
        .factory([] { return new HelpHandler; })
        .method("getCamera", &HelpHandler::getCamera)
        .method("getKeyEventTogglesOnScreenHelp", &HelpHandler::getKeyEventTogglesOnScreenHelp)
        .method("reset", &HelpHandler::reset)
        .method("setKeyEventTogglesOnScreenHelp", &HelpHandler::setKeyEventTogglesOnScreenHelp, "key");

    // LAST is no display of its own: it marks the end of the cycle, where the toggle key wraps
    // round to NO_STATS.
    Enum<StatsHandler::StatsType>(index, "osgViewer.StatsHandler.StatsType")
        .value("NO_STATS", StatsHandler::NO_STATS)
        .value("FRAME_RATE", StatsHandler::FRAME_RATE)
        .value("VIEWER_STATS", StatsHandler::VIEWER_STATS)
        .value("CAMERA_SCENE_STATS", StatsHandler::CAMERA_SCENE_STATS)
        .value("VIEWER_SCENE_STATS", StatsHandler::VIEWER_SCENE_STATS)
        .value("LAST", StatsHandler::LAST);

    // The label given to addUserStatsLine is also the key by which removeUserStatsLine finds the
    // line again. With averageInInverseSpace the reciprocals are averaged, which suits rates:
    // samples of 50 and 100 give about 66.7 instead of 75.
    Class<StatsHandler, Bases<Handler>>(index, "osgViewer.StatsHandler")
        .constructor<>()
        .method("addUserStatsLine", &StatsHandler::addUserStatsLine, "label", "textColor", "barColor", "timeTakenName", "multiplier", "average", "averageInInverseSpace", "beginTimeName", "endTimeName", "maxValue")
        .method("getBlockMultiplier", &StatsHandler::getBlockMultiplier)
        .method("getCamera", &StatsHandler::getCamera)
        .method("getKeyEventPrintsOutStats", &StatsHandler::getKeyEventPrintsOutStats)
        .method("getKeyEventTogglesOnScreenStats", &StatsHandler::getKeyEventTogglesOnScreenStats)
        .method("removeUserStatsLine", &StatsHandler::removeUserStatsLine, "label")
        .method("reset", &StatsHandler::reset)
        .method("setKeyEventPrintsOutStats", &StatsHandler::setKeyEventPrintsOutStats, "key")
        .method("setKeyEventTogglesOnScreenStats", &StatsHandler::setKeyEventTogglesOnScreenStats, "key");

    // Two flags gate the keys: toggleFullscreen the full-screen key, changeWindowedResolution the
    // up and down keys. A key set while its flag is false stays stored but has no effect until the
    // flag is true.
    Class<WindowSizeHandler, Bases<Handler>>(index, "osgViewer.WindowSizeHandler")
        .constructor<>()
        .method("getChangeWindowedResolution", &WindowSizeHandler::getChangeWindowedResolution)
        .method("getKeyEventToggleFullscreen", &WindowSizeHandler::getKeyEventToggleFullscreen)
        .method("getKeyEventWindowedResolutionDown", &WindowSizeHandler::getKeyEventWindowedResolutionDown)
        .method("getKeyEventWindowedResolutionUp", &WindowSizeHandler::getKeyEventWindowedResolutionUp)
        .method("getToggleFullscreen", &WindowSizeHandler::getToggleFullscreen)
        .method("setChangeWindowedResolution", &WindowSizeHandler::setChangeWindowedResolution, "flag")
        .method("setKeyEventToggleFullscreen", &WindowSizeHandler::setKeyEventToggleFullscreen, "key")
        .method("setKeyEventWindowedResolutionDown", &WindowSizeHandler::setKeyEventWindowedResolutionDown, "key")
        .method("setKeyEventWindowedResolutionUp", &WindowSizeHandler::setKeyEventWindowedResolutionUp, "key")
        .method("setToggleFullscreen", &WindowSizeHandler::setToggleFullscreen, "flag");

    // As with the window sizes, each key works only while its own flag is true, so a script can
    // lock the threading model and leave the end barrier key active, or the reverse.
    Class<ThreadingHandler, Bases<Handler>>(index, "osgViewer.ThreadingHandler")
        .constructor<>()
        .method("getChangeEndBarrierPosition", &ThreadingHandler::getChangeEndBarrierPosition)
        .method("getChangeThreadingModel", &ThreadingHandler::getChangeThreadingModel)
        .method("getKeyEventChangeEndBarrierPosition", &ThreadingHandler::getKeyEventChangeEndBarrierPosition)
        .method("getKeyEventChangeThreadingModel", &ThreadingHandler::getKeyEventChangeThreadingModel)
        .method("setChangeEndBarrierPosition", &ThreadingHandler::setChangeEndBarrierPosition, "flag")
        .method("setChangeThreadingModel", &ThreadingHandler::setChangeThreadingModel, "flag")
        .method("setKeyEventChangeEndBarrierPosition", &ThreadingHandler::setKeyEventChangeEndBarrierPosition, "key")
        .method("setKeyEventChangeThreadingModel", &ThreadingHandler::setKeyEventChangeThreadingModel, "key");

    // The accessor names end in "Handler" because the library's do; the Lua names keep that
    // spelling. There is no enabling flag, only the key.
    Class<ToggleSyncToVBlankHandler, Bases<Handler>>(index, "osgViewer.ToggleSyncToVBlankHandler")
        .constructor<>()
        .method("getKeyEventToggleSyncToVBlankHandler", &ToggleSyncToVBlankHandler::getKeyEventToggleSyncToVBlankHandler)
        .method("setKeyEventToggleSyncToVBlankHandler", &ToggleSyncToVBlankHandler::setKeyEventToggleSyncToVBlankHandler, "key");

    // The scale multiplies the distance that LOD ranges are compared with: at scale 2 an object 50
    // units away is treated as if it were 100 away, so increasing the scale brings coarser models
    // sooner.
    Class<LODScaleHandler, Bases<Handler>>(index, "osgViewer.LODScaleHandler")
        .constructor<>()
        .method("getKeyEventDecreaseLODScale", &LODScaleHandler::getKeyEventDecreaseLODScale)
        .method("getKeyEventIncreaseLODScale", &LODScaleHandler::getKeyEventIncreaseLODScale)
        .method("setKeyEventDecreaseLODScale", &LODScaleHandler::setKeyEventDecreaseLODScale, "key")
        .method("setKeyEventIncreaseLODScale", &LODScaleHandler::setKeyEventIncreaseLODScale, "key");

    // Three factories stand for the constructor's two default arguments. The rate sets the
    // shortest interval between recorded points: fps 25 gives 1/25 = 0.04 seconds.
    // setAutoIncrementFilename without an argument means true and is not a toggle, so calling it
    // twice leaves numbering on; only an explicit false turns it off.
    Class<RecordCameraPathHandler, Bases<Handler>>(index, "osgViewer.RecordCameraPathHandler")
        .factory([] { return new RecordCameraPathHandler; })
        .factory([](Text filename) { return new RecordCameraPathHandler(filename); }, "filename")
        .factory([](Text filename, float fps) { return new RecordCameraPathHandler(filename, fps); }, "filename", "fps")
        .method("getKeyEventTogglePlayback", &RecordCameraPathHandler::getKeyEventTogglePlayback)
        .method("getKeyEventToggleRecord", &RecordCameraPathHandler::getKeyEventToggleRecord)
        .method("setAutoIncrementFilename", [](RecordCameraPathHandler& self) { self.setAutoIncrementFilename(true); })
        .method("setAutoIncrementFilename", &RecordCameraPathHandler::setAutoIncrementFilename, "autoIncrement")
        .method("setKeyEventTogglePlayback", &RecordCameraPathHandler::setKeyEventTogglePlayback, "key")
        .method("setKeyEventToggleRecord", &RecordCameraPathHandler::setKeyEventToggleRecord, "key");
    // clang-format on
}

} // namespace nqlua
