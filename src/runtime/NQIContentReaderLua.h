#pragma once

#include "packages/ContentRegistry.h"

#include <osg/Node>

#include <functional>

namespace nqi {

/// The content reader of packages of version "2.0", whose markers are handled by Lua scripts. It is registered with
/// the content registry before main(); it shows the package through the node that the AR engine makes for it.
///
/// Used on the thread that loads packages, which is the render thread.
class NQIContentReaderLua : public ContentReader {
public:
    /// What the AR engine makes of one package.
    struct ARContent {
        /// Initialised from the AR configuration: its scripts have run.
        osg::ref_ptr<osg::Node> node;

        /// Puts the engine's resize handler into the viewer and gives it the window's shape. Run before the node
        /// enters the scene.
        std::function<void()> attachToViewer;
    };

    /// Makes the package's node from its AR configuration file, or throws.
    using ARNodeFactory =
        std::function<ARContent(const std::string& configFile, const ArchivePtr& archive, const ContentContext&)>;

    /// The factory of the AR engine of the process, which the AR engine sets before main().
    static void setARNodeFactory(ARNodeFactory factory);

    /// With the factory of the process where there is none.
    explicit NQIContentReaderLua(ARNodeFactory factory = nullptr) : factory_(std::move(factory)) {}

    /// Builds the scene when the request asks for it: the node goes under the request's scene root. A package without
    /// an AR configuration adds nothing. Throws, leaving the scene as it was, when the node cannot be made.
    void read(const ArchivePtr& archive, const ContentContext& context) override;

private:
    ARNodeFactory factory_;
};

} // namespace nqi
