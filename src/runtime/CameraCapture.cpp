/*
 * Opens cameras on request and makes quads that show them. capture() starts an input the first
 * time its index is asked for, adds it to the object's pipeline and remembers it by index, so
 * later quads of that index listen to the same input. width() and height() look the selected
 * camera up in the same map, so capture() must have opened it first.
 */
#include "runtime/CameraCapture.h"

#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "nqar2/VideoServer.h"
#include "nqar2/VideoTexture.h"
#include "nqar2/base/Bus.h"
#include "runtime/ShaderConversion.h"

namespace nqi::LuaInterfaces {
namespace {

const auto& logger = NQ::Logger::Registry::category("nq_nqi.nqi_core.luainterfaces.CameraCapture");

} // namespace

CameraCapture::CameraCapture(int selectedCamera)
    : selectedCamera_(selectedCamera), pipeline_(new nqar::Pipeline(new nqar::BusManual))
{
    logger.info() << "Created!";
}

// The map is copied as it stands: a camera that one copy opens later is unknown to the other,
// which would open an input of its own.
CameraCapture::CameraCapture(const CameraCapture& other) = default;

CameraCapture::~CameraCapture()
{
    logger.info() << "Destoyed!";
}

osg::ref_ptr<nqar::VideoQuad> CameraCapture::capture(int camera, bool flipX, bool flipY)
{
    logger.info() << "capturing video...";
    const std::shared_ptr<nqar::VideoServer> server = nqar::VideoServer::instance();
    const auto ids = server ? server->getVideoInputIds() : std::vector<nqar::VideoServer::VideoInputId>();
    // The cast folds two tests into one: -1 becomes 4294967295 and fails like an index past the
    // end. Without a server the list is empty, so the throw comes before the server is used.
    if (static_cast<unsigned>(camera) >= ids.size())
        throw Exception("Cannot capture: Bad camera id given");
    // The server gives a new input for each opening, and this object keeps the first: later quads show that one.
    nqar::ref_ptr<nqar::VideoInput> input;
    if (const auto opened = openedInputs_.find(camera); opened != openedInputs_.end()) {
        input = opened->second;
    } else {
        input = server->openVideoInput(ids[static_cast<unsigned>(camera)]);
        if (!input)
            throw Exception("Cannot capture: selected camera is not there");
        pipeline_->addElement(input);
        input->start();
        // Recorded last, so the map holds started inputs only.
        openedInputs_.emplace(camera, input);
    }

    osg::ref_ptr<nqar::VideoQuad> quad = new nqar::VideoQuad(nullptr, true, flipX, flipY);
    convertForShaders(*quad);
    input->addListener(quad->getTexture()->getListener());
    return quad;
}

std::optional<nqar::VideoInput::StreamInfo> CameraCapture::selectedStream(const char* dimension) const
{
    const auto found = openedInputs_.find(selectedCamera_);
    if (found == openedInputs_.end()) {
        logger.err() << "Trying to get " << dimension << " of non-opened camera!";
        return std::nullopt;
    }
    // An open input without streams is no error: it gives a default size and no log record.
    if (found->second->getNumStreams() == 0)
        return nqar::VideoInput::StreamInfo();
    return found->second->getStreamInfo(0);
}

unsigned CameraCapture::width() const
{
    const auto stream = selectedStream("width");
    return stream ? static_cast<unsigned>(stream->width) : 0;
}

unsigned CameraCapture::height() const
{
    const auto stream = selectedStream("height");
    return stream ? static_cast<unsigned>(stream->height) : 0;
}

} // namespace nqi::LuaInterfaces
