#include "runtime/ARNode.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "nqar2/VideoServer.h"
#include "nqxml/Document.h"
#include "nqxml/Node.h"
#include "runtime/ArchiveLoader.h"
#include "runtime/LuaContext.h"
#include "runtime/LuaHandlers.h"
#include "runtime/PackageReads.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <sstream>

namespace nqi {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.ARNode");
[[maybe_unused]] const auto& luaLogger = NQ::Logger::Registry::category("nq_nqi.nqi_core.ARNodeLua");

nqar::ref_ptr<nqar::VideoInput> openCamera(int index)
{
    const std::shared_ptr<nqar::VideoServer> server = nqar::VideoServer::instance();
    const auto ids = server ? server->getVideoInputIds() : std::vector<nqar::VideoServer::VideoInputId>();
    nqar::ref_ptr<nqar::VideoInput> input;
    if (static_cast<unsigned>(index) < ids.size())
        input = server->openVideoInput(ids[static_cast<unsigned>(index)]);
    if (!input)
        throw Exception("Selected video camera is no longer there.");
    return input;
}

/// The ids of the detector's targets, with the file of each: its patterns, or its pictures.
std::map<int, std::string> targetsOf(const nqxml::Node& root)
{
    std::map<int, std::string> targets;
    for (const nqxml::Node& detector : root.childElements("detector"))
        for (const nqxml::Node& holder : detector.childElements())
            for (const nqxml::Node& target : holder.childElements()) {
                int id = 0;
                const std::string file =
                    target.getAttributeValue(target.getName() == "pattern" ? "image" : "filename");
                if (nqxml::readAttribute(target, "id", id) && !file.empty()) // A picture without a file is skipped.
                    targets.emplace(id, file);
            }
    return targets;
}

/// A target without a handler, or a handler without a target, shows nothing and says nothing: this says it.
void warnOfUnmatchedTargets(const nqxml::Node& root, const std::string& configFile)
{
    const std::map<int, std::string> targets = targetsOf(root);
    std::set<int> handled;
    for (const nqxml::Node& map : root.childElements("map")) {
        for (const nqxml::Node& marker : map.childElements("marker")) {
            int id = 0;
            if (!nqxml::readAttribute(marker, "id", id) || !marker.childElements("handler"))
                continue;
            handled.insert(id);
            if (!targets.contains(id))
                logger.warn() << configFile << ": the handler of marker " << id
                              << " is never called: the detector has no target with the id " << id;
        }
        break; // Only the first map counts.
    }
    for (const auto& [id, file] : targets)
        if (!handled.contains(id))
            logger.warn() << configFile << ": target " << id << " (" << file
                          << ") has no handler in the map, so finding it calls no script";
}

/// The elements that the configuration's root may hold: those of the marker system, then the view's.
constexpr std::array knownElements = {"video_input", "camera",       "calibration_data", "detector",
                                      "tracker",     "map",          "screen_ratio",     "viewport",
                                      "near",        "far",          "nomarkers_delay"};

/// An element of the root that nothing reads is ignored, as older packages may hold some; a misspelt one, such as
/// <fra> for <far>, would leave its setting at the default without a word.
void warnOfUnknownElements(const nqxml::Node& root, const std::string& configFile)
{
    for (const nqxml::Node& element : root.childElements())
        if (std::find(knownElements.begin(), knownElements.end(), element.getName()) == knownElements.end()) {
            std::string known;
            for (const char* name : knownElements)
                known += std::string(known.empty() ? "" : ", ") + "<" + name + ">";
            logger.warn() << configFile << ": <" << element.getName() << "> is no element of <" << root.getName()
                          << ">, and is ignored; its elements are " << known;
        }
}

} // namespace

ARNode::ARNode() : engine_(std::make_shared<AREngine>())
{
    setName("ARNode");
    addChild(engine_->getSceneRoot());
    addUpdateCallback(new AREngineEnergy(engine_));
}

ARNode::~ARNode()
{
    setUpdateCallback(nullptr);
    removeChildren(0, getNumChildren());
    engine_.reset();
}

void ARNode::readFromPackage(const ArchivePtr& archive)
{
    if (!reads_)
        reads_ = std::make_unique<PackageReads>(archive);
}

void ARNode::init(const std::string& configFile, const ArchivePtr& archive, const ContentContext& context)
{
    readFromPackage(archive);
    logger.info() << "Initing...";
    std::istringstream text(archive->loadFileToString(configFile));
    const nqxml::Document document(text);
    logger.info() << "Loaded config tree";

    ArchiveLoader loader(archive, nqar::FileLoader::getDefault());
    logger.info() << "Archive loader created";

    engine_->init(document.getRootNode(), openCamera(context.camera_index), &loader, context.camera);
    warnOfUnknownElements(document.getRootNode(), configFile);
    warnOfUnmatchedTargets(document.getRootNode(), configFile);
    logger.info() << "Inited!";
}

ARNodeLua::ARNodeLua()
{
    setName("ARNodeLua");
}

ARNodeLua::~ARNodeLua()
{
    handlerConstructor_.reset();
}

void ARNodeLua::leftTheScene()
{
    // A script's value of the node, garbage now, would keep it and its engine, and so the scripts' VMs, for ever.
    if (handlerConstructor_)
        handlerConstructor_->collectGarbage();
}

void ARNodeLua::init(const std::string& configFile, const ArchivePtr& archive, const ContentContext& context)
{
    readFromPackage(archive);
    const NQILuaContext scripts(archive, context.viewer, context.camera_index, context.platform,
                                NQILuaContext::PACKAGE_SCRIPT);
    handlerConstructor_ = std::make_shared<LuaHandlerConstructor>(getAREngine(), archive, scripts);
    handlerConstructor_->setConfigurationName(configFile);
    getAREngine()->addHandlerConstructor(handlerConstructor_);
    ARNode::init(configFile, archive, context);
}

} // namespace nqi
