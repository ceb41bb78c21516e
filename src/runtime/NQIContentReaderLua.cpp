/*
 * Shows a package of version "2.0" by reading its information, having a factory make the AR node
 * from the configuration it names, and adding that node to the request's scene. A reader's own
 * factory goes before the one of the process.
 */
#include "runtime/NQIContentReaderLua.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "packages/PackageInfo.h"

#include <osg/Group>

namespace nqi {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.NQIContentReaderLua");

// A static inside a function is made on first use, so the factory can be set from another file's
// static initialiser, whichever runs first.
NQIContentReaderLua::ARNodeFactory& processFactory()
{
    static NQIContentReaderLua::ARNodeFactory factory;
    return factory;
}

// Initialised for its side effect. The reader is registered without a factory and looks up that of
// the process at each read, so the factory may be set later.
[[maybe_unused]] const bool registered = [] {
    ContentRegistry::instance().registerReader("2.0", std::make_shared<NQIContentReaderLua>());
    return true;
}();

} // namespace

void NQIContentReaderLua::setARNodeFactory(ARNodeFactory factory)
{
    processFactory() = std::move(factory);
}

void NQIContentReaderLua::read(const ArchivePtr& archive, const ContentContext& context)
{
    if (!(context.loadFlags & ContentContext::LOAD_SCENE))
        return;

    logger.info() << "Loading scene...";
    const PackageInfo info = PackageInfo::read(*archive);
    const std::string& config = info.config;
    if (config.empty()) {
        logger.warn() << "NQar config wasn't found!";
        std::string unknown;
        // For unknown attributes a and b the text becomes "; it has the unknown attribute `a',
        // `b", and the record below adds the last quote.
        for (const std::string& name : info.unknownAttributes)
            unknown += (unknown.empty() ? "; it has the unknown attribute `" : "', `") + name;
        logger.warn() << "package.xml has no `config' attribute naming the AR configuration, so the package shows "
                         "nothing"
                      << unknown << (unknown.empty() ? "" : "'");
        return;
    }

    const ARNodeFactory& factory = factory_ ? factory_ : processFactory();
    if (!factory)
        throw ContentException("This viewer has no AR engine to show the package");
    if (!context.sceneRoot)
        throw ContentException("The request has no scene to show the package in");

    const ARContent content = factory(config, archive, context);
    if (!content.node)
        throw ContentException("The AR engine made no node of the package");
    logger.info() << "ARNode inited!";
    if (content.attachToViewer)
        content.attachToViewer();
    // Comes last, so that a throw from any step above leaves the scene without the node.
    context.sceneRoot->addChild(content.node);
    logger.info() << "ARNode successfuly created.";
    logger.info() << "Loading scene Done!";
}

} // namespace nqi
