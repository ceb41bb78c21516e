/*
 * Ranks the canvas's possible pixel formats, keeps those that the display supports and hands out
 * the first. Both lists are function-local statics, the second filtered from the first, so the
 * display is probed on the first request only and a later change of display goes unnoticed.
 */
#include "nqi_viewer/GLAttributes.h"

#include "foundation/Logger.h"

namespace nqi::wx {

namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_wx.GLAttributes");

constexpr int colourBits = 8;
constexpr int noSamples = 0;

wxGLAttributes candidate(int depthBits, int samples)
{
    wxGLAttributes attributes;
    attributes.PlatformDefaults().RGBA().MinRGBA(colourBits, colourBits, colourBits, colourBits).DoubleBuffer();
    attributes.Depth(depthBits);
    if (samples > 0)
        attributes.SampleBuffers(1).Samplers(samples);
    else
        attributes.SampleBuffers(0);
    // Closes the attribute list for the toolkit, so it has to come after the last attribute.
    attributes.EndList();
    return attributes;
}

} // namespace

const std::vector<wxGLAttributes>& GLAttributes::allLists()
{
    static const std::vector<wxGLAttributes> lists = [] {
        logger.debug() << "Initializing attributes list...";
        std::vector<wxGLAttributes> made;
        // Nine entries: depths 32, 24 and 16, each with 8, 4 and 2 samples. Multisampling outranks
        // depth: 16 bits with 2 samples come before 32 bits without.
        for (int depth = 32; depth >= 16; depth -= 8)
            for (int samples = 8; samples >= 2; samples /= 2)
                made.push_back(candidate(depth, samples));
        // Four more, down to depth 8, make thirteen.
        for (int depth = 32; depth >= 8; depth -= 8)
            made.push_back(candidate(depth, noSamples));
        logger.debug() << "Initializing attributes list: Done.";
        return made;
    }();
    return lists;
}

const std::vector<wxGLAttributes>& GLAttributes::supportedLists()
{
    static const std::vector<wxGLAttributes> lists = [] {
        logger.debug() << "Initializing supported attributes list...";
        std::vector<wxGLAttributes> supported;
        const std::vector<wxGLAttributes>& all = allLists();
        // The logged index is the place in allLists(): 9, for example, is depth 32 without
        // multisampling.
        for (std::size_t index = 0; index < all.size(); ++index)
            if (wxGLCanvas::IsDisplaySupported(all[index])) {
                logger.debug() << "Got " << index << "-th GL attributes list";
                supported.push_back(all[index]);
            }
        logger.debug() << "Initializing supported attributes list: Done.";
        logger.info() << "Found " << supported.size() << " supported GL attribute lists";
        if (supported.empty())
            logger.warn() << "Supported GL attributes weren't found!";
        return supported;
    }();
    return lists;
}

wxGLAttributes GLAttributes::choose()
{
    if (!supportedLists().empty())
        return supportedLists().front();
    logger.warn() << "There is no supported GL attributes, trying defaults...";
    wxGLAttributes fallback;
    fallback.PlatformDefaults().Defaults().EndList();
    fallback.SetNeedsARB(false);
    return fallback;
}

} // namespace nqi::wx
