#include "runtime/ARNode.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "nqar2/VideoServer.h"
#include "nqxml/Document.h"
#include "runtime/ArchiveLoader.h"
#include "runtime/LuaContext.h"
#include "runtime/LuaHandlers.h"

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

void ARNode::init(const std::string& configFile, const ArchivePtr& archive, const ContentContext& context)
{
    logger.info() << "Initing...";
    std::istringstream text(archive->loadFileToString(configFile));
    const nqxml::Document document(text);
    logger.info() << "Loaded config tree";

    ArchiveLoader loader(archive, nqar::FileLoader::getDefault());
    logger.info() << "Archive loader created";

    engine_->init(document.getRootNode(), openCamera(context.camera_index), &loader, context.camera);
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
    const NQILuaContext scripts(archive, context.viewer, context.camera_index, context.platform,
                                NQILuaContext::PACKAGE_SCRIPT);
    handlerConstructor_ = std::make_shared<LuaHandlerConstructor>(getAREngine(), archive, scripts);
    getAREngine()->addHandlerConstructor(handlerConstructor_);
    ARNode::init(configFile, archive, context);
}

} // namespace nqi
