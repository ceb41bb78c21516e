/*
 * Gives scripts the library's display settings: the buffers a window asks for, the layout of
 * stereo, and the numbers of contexts and database threads to provide for. A script makes a
 * settings object of its own or takes the library's shared one through instance, then reads and
 * writes it with methods that otherwise go straight to the library. Three setters take a detour:
 * two refuse numbers above a limit, and setDefaults also clears the application's name. The enums
 * are declared first, then the class whose methods use them.
 */
#include "bindings/osg/Declarations.h"

#include <osg/DisplaySettings>

namespace nqlua {
namespace {

using osg::DisplaySettings;

// The limit itself is admitted. The refusal's text in the setter repeats the number, so the two
// have to change together.
constexpr unsigned maxGraphicsContexts = 256;
// Separate from the context limit, though equal to it, so that either can change without the
// other. Its setter's message repeats the number as well.
constexpr unsigned maxDatabaseThreads = 256;

/// The library's defaults keep the application's name; a script that asks for the defaults gets none.
void setDefaults(DisplaySettings& self)
{
    // On its own this call would leave a name given earlier by setApplication in place.
    self.setDefaults();
    // After setApplication("viewer") and then setDefaults(), getApplication no longer returns
    // "viewer".
    self.setApplication(std::string());
}

/// Every object with a state per context sizes its lists by this number, from then on.
void setMaxNumberOfGraphicsContexts(DisplaySettings& self, unsigned num)
{
    // Checked ahead of the library's setter, so that a refused number is not stored: 256 passes,
    // 257 does not.
    require(num <= maxGraphicsContexts, "num is above 256");
    // This only stores the number; lists that were sized earlier do not change by it, so a script
    // should set it before it builds its scene. The library sizes by the shared object from
    // instance, which means that the number in a script's own settings object has no effect there.
    self.setMaxNumberOfGraphicsContexts(num);
}

/// The database pager starts this many threads.
void setNumOfDatabaseThreadsHint(DisplaySettings& self, unsigned numThreads)
{
    // The same order as for the contexts: first the check, then the store. Zero is admitted.
    require(numThreads <= maxDatabaseThreads, "numThreads is above 256");
    // A hint that is looked up when a pager sets up its threads. Storing it neither starts nor
    // stops a thread of a pager that is already running.
    self.setNumOfDatabaseThreadsHint(numThreads);
}

void declareDisplayEnums(LibraryIndex& index)
{
    // clang-format off
    Enum<DisplaySettings::DisplayType>(index, "osg.DisplaySettings.DisplayType")
        .value("MONITOR", DisplaySettings::MONITOR)
        .value("POWERWALL", DisplaySettings::POWERWALL)
        .value("REALITY_CENTER", DisplaySettings::REALITY_CENTER)
        .value("HEAD_MOUNTED_DISPLAY", DisplaySettings::HEAD_MOUNTED_DISPLAY);

    // The mode chooses the layout, but shows only while stereo is switched on with setStereo.
    // LEFT_EYE and RIGHT_EYE draw the picture of one eye alone. The eye mappings and separations
    // matter to the two split modes only.
    Enum<DisplaySettings::StereoMode>(index, "osg.DisplaySettings.StereoMode")
        .value("QUAD_BUFFER", DisplaySettings::QUAD_BUFFER)
        .value("ANAGLYPHIC", DisplaySettings::ANAGLYPHIC)
        .value("HORIZONTAL_SPLIT", DisplaySettings::HORIZONTAL_SPLIT)
        .value("VERTICAL_SPLIT", DisplaySettings::VERTICAL_SPLIT)
        .value("LEFT_EYE", DisplaySettings::LEFT_EYE)
        .value("RIGHT_EYE", DisplaySettings::RIGHT_EYE)
        .value("HORIZONTAL_INTERLACE", DisplaySettings::HORIZONTAL_INTERLACE)
        .value("VERTICAL_INTERLACE", DisplaySettings::VERTICAL_INTERLACE)
        .value("CHECKERBOARD", DisplaySettings::CHECKERBOARD);

    // Goes with HORIZONTAL_SPLIT, where the two pictures stand side by side.
    // LEFT_EYE_RIGHT_VIEWPORT swaps them, as viewing with crossed eyes needs it.
    Enum<DisplaySettings::SplitStereoHorizontalEyeMapping>(index, "osg.DisplaySettings.SplitStereoHorizontalEyeMapping")
        .value("LEFT_EYE_LEFT_VIEWPORT", DisplaySettings::LEFT_EYE_LEFT_VIEWPORT)
        .value("LEFT_EYE_RIGHT_VIEWPORT", DisplaySettings::LEFT_EYE_RIGHT_VIEWPORT);

    // The counterpart for VERTICAL_SPLIT, where one picture lies above the other. It is a setting
    // of its own, so a swap chosen for one split mode does not carry over to the other.
    Enum<DisplaySettings::SplitStereoVerticalEyeMapping>(index, "osg.DisplaySettings.SplitStereoVerticalEyeMapping")
        .value("LEFT_EYE_TOP_VIEWPORT", DisplaySettings::LEFT_EYE_TOP_VIEWPORT)
        .value("LEFT_EYE_BOTTOM_VIEWPORT", DisplaySettings::LEFT_EYE_BOTTOM_VIEWPORT);

    // Unlike the alternatives above, these are bits to be combined into a mask. Depth is 1,
    // stencil 2 and colour 4; the default is depth with colour, 1 | 4 = 5, and so leaves stencil
    // out. The render mask and the resolve mask take such combinations, which need not be a value
    // of this enum, and their methods are therefore bound with plain unsigned numbers.
    Enum<DisplaySettings::ImplicitBufferAttachment>(index, "osg.DisplaySettings.ImplicitBufferAttachment")
        .value("IMPLICIT_DEPTH_BUFFER_ATTACHMENT", DisplaySettings::IMPLICIT_DEPTH_BUFFER_ATTACHMENT)
        .value("IMPLICIT_STENCIL_BUFFER_ATTACHMENT", DisplaySettings::IMPLICIT_STENCIL_BUFFER_ATTACHMENT)
        .value("IMPLICIT_COLOR_BUFFER_ATTACHMENT", DisplaySettings::IMPLICIT_COLOR_BUFFER_ATTACHMENT)
        .value("DEFAULT_IMPLICIT_BUFFER_ATTACHMENT", DisplaySettings::DEFAULT_IMPLICIT_BUFFER_ATTACHMENT);
    // clang-format on
}

} // namespace

// The object from instance is the one that the library itself consults. One from the constructor
// is separate from it and takes effect only where it is handed on, for example to merge or
// setDisplaySettings of the shared one. The two limited setters and setDefaults are bound to the
// functions above instead of the library's members, so their rules hold for both kinds of object.
void declareDisplaySettings(LibraryIndex& index)
{
    // These are the parameter and result types of the display type, stereo mode and eye mapping
    // methods below.
    declareDisplayEnums(index);

    // clang-format off
    Class<DisplaySettings>(index, "osg.DisplaySettings")
        .constructor<>()
        .function("instance", [] { return DisplaySettings::instance().get(); })
        .method("getApplication", &DisplaySettings::getApplication)
        .method("setApplication", &DisplaySettings::setApplication, "application")
        .method("getCompileContextsHint", &DisplaySettings::getCompileContextsHint)
        .method("setCompileContextsHint", &DisplaySettings::setCompileContextsHint, "useCompileContexts")
        .method("getDepthBuffer", &DisplaySettings::getDepthBuffer)
        .method("setDepthBuffer", &DisplaySettings::setDepthBuffer, "flag")
        .method("getDisplayType", &DisplaySettings::getDisplayType)
        .method("setDisplayType", &DisplaySettings::setDisplayType, "dt")
        .method("getDoubleBuffer", &DisplaySettings::getDoubleBuffer)
        .method("setDoubleBuffer", &DisplaySettings::setDoubleBuffer, "flag")
        .method("getEyeSeparation", &DisplaySettings::getEyeSeparation)
        .method("setEyeSeparation", &DisplaySettings::setEyeSeparation, "eyeSeparation")
        .method<unsigned()>("getImplicitBufferAttachmentRenderMask", &DisplaySettings::getImplicitBufferAttachmentRenderMask)
        .method<void(unsigned)>("setImplicitBufferAttachmentRenderMask", &DisplaySettings::setImplicitBufferAttachmentRenderMask, "implicitBufferAttachmentRenderMask")
        .method<unsigned()>("getImplicitBufferAttachmentResolveMask", &DisplaySettings::getImplicitBufferAttachmentResolveMask)
        .method<void(unsigned)>("setImplicitBufferAttachmentResolveMask", &DisplaySettings::setImplicitBufferAttachmentResolveMask, "implicitBufferAttachmentResolveMask")
        .method("getMaxBufferObjectPoolSize", &DisplaySettings::getMaxBufferObjectPoolSize)
        .method("setMaxBufferObjectPoolSize", &DisplaySettings::setMaxBufferObjectPoolSize, "size")
        .method("getMaxNumberOfGraphicsContexts", &DisplaySettings::getMaxNumberOfGraphicsContexts)
        .method("setMaxNumberOfGraphicsContexts", setMaxNumberOfGraphicsContexts, "num")
        .method("getMaxTexturePoolSize", &DisplaySettings::getMaxTexturePoolSize)
        .method("setMaxTexturePoolSize", &DisplaySettings::setMaxTexturePoolSize, "size")
        .method("getMinimumNumAlphaBits", &DisplaySettings::getMinimumNumAlphaBits)
        .method("setMinimumNumAlphaBits", &DisplaySettings::setMinimumNumAlphaBits, "bits")
        .method("getMinimumNumStencilBits", &DisplaySettings::getMinimumNumStencilBits)
        .method("setMinimumNumStencilBits", &DisplaySettings::setMinimumNumStencilBits, "bits")
        .method("getNumMultiSamples", &DisplaySettings::getNumMultiSamples)
        .method("setNumMultiSamples", &DisplaySettings::setNumMultiSamples, "samples")
        .method("getNumOfDatabaseThreadsHint", &DisplaySettings::getNumOfDatabaseThreadsHint)
        .method("setNumOfDatabaseThreadsHint", setNumOfDatabaseThreadsHint, "numThreads")
        .method("getRGB", &DisplaySettings::getRGB)
        .method("setRGB", &DisplaySettings::setRGB, "flag")
        .method("getScreenDistance", &DisplaySettings::getScreenDistance)
        .method("setScreenDistance", &DisplaySettings::setScreenDistance, "distance")
        .method("getScreenHeight", &DisplaySettings::getScreenHeight)
        .method("setScreenHeight", &DisplaySettings::setScreenHeight, "height")
        .method("getScreenWidth", &DisplaySettings::getScreenWidth)
        .method("setScreenWidth", &DisplaySettings::setScreenWidth, "width")
        .method("getSerializeDrawDispatch", &DisplaySettings::getSerializeDrawDispatch)
        .method("setSerializeDrawDispatch", &DisplaySettings::setSerializeDrawDispatch, "serializeDrawDispatch")
        .method("getSplitStereoAutoAdjustAspectRatio", &DisplaySettings::getSplitStereoAutoAdjustAspectRatio)
        .method("setSplitStereoAutoAdjustAspectRatio", &DisplaySettings::setSplitStereoAutoAdjustAspectRatio, "flag")
        .method("getSplitStereoHorizontalEyeMapping", &DisplaySettings::getSplitStereoHorizontalEyeMapping)
        .method("setSplitStereoHorizontalEyeMapping", &DisplaySettings::setSplitStereoHorizontalEyeMapping, "m")
        .method("getSplitStereoHorizontalSeparation", &DisplaySettings::getSplitStereoHorizontalSeparation)
        .method("setSplitStereoHorizontalSeparation", &DisplaySettings::setSplitStereoHorizontalSeparation, "s")
        .method("getSplitStereoVerticalEyeMapping", &DisplaySettings::getSplitStereoVerticalEyeMapping)
        .method("setSplitStereoVerticalEyeMapping", &DisplaySettings::setSplitStereoVerticalEyeMapping, "s")
        .method("getSplitStereoVerticalSeparation", &DisplaySettings::getSplitStereoVerticalSeparation)
        .method("setSplitStereoVerticalSeparation", &DisplaySettings::setSplitStereoVerticalSeparation, "s")
        .method("getStereo", &DisplaySettings::getStereo)
        .method("setStereo", &DisplaySettings::setStereo, "b")
        .method("getStereoMode", &DisplaySettings::getStereoMode)
        .method("setStereoMode", &DisplaySettings::setStereoMode, "sm")
        .method("getAccumBuffer", &DisplaySettings::getAccumBuffer)
        .method("getAlphaBuffer", &DisplaySettings::getAlphaBuffer)
        .method("getMinimumNumAccumAlphaBits", &DisplaySettings::getMinimumNumAccumAlphaBits)
        .method("getMinimumNumAccumBlueBits", &DisplaySettings::getMinimumNumAccumBlueBits)
        .method("getMinimumNumAccumGreenBits", &DisplaySettings::getMinimumNumAccumGreenBits)
        .method("getMinimumNumAccumRedBits", &DisplaySettings::getMinimumNumAccumRedBits)
        .method("getMultiSamples", &DisplaySettings::getMultiSamples)
        .method("getStencilBuffer", &DisplaySettings::getStencilBuffer)
        .method("merge", &DisplaySettings::merge, "ds")
        .method("setDefaults", setDefaults)
        .method("setDisplaySettings", &DisplaySettings::setDisplaySettings, "ds")
        .method<void(unsigned, unsigned)>("setImplicitBufferAttachmentMask", &DisplaySettings::setImplicitBufferAttachmentMask, "renderMask", "resolveMask")
        .method("setMinimumNumAccumBits", &DisplaySettings::setMinimumNumAccumBits, "red", "green", "blue", "alpha");
    // clang-format on
}

} // namespace nqlua
