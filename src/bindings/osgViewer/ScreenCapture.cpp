/*
 * Gives scripts the screen capture handler and lets a Lua function act as its capture operation.
 * Both makeHandler and the bound setter go through setCaptureOperation, which records the
 * operation in the handler's user data and passes it to the library; getCaptureOperation reads
 * that record alone. An operation set directly on the library's handler would therefore not show
 * up in the getter.
 */
#include "bindings/osgViewer/Declarations.h"

#include <osg/Image>
#include <osg/UserDataContainer>
#include <osgViewer/ViewerEventHandlers>

namespace nqlua {
namespace {

using osgViewer::ScreenCaptureHandler;
using CaptureOperation = ScreenCaptureHandler::CaptureOperation;
using WriteToFile = ScreenCaptureHandler::WriteToFile;

/// Hands every captured image to its function, f(image, contextID). A capture on a draw thread of a threaded
/// viewer does not reach the function: the script's VM belongs to another thread.
class LuaCaptureOperation : public CaptureOperation {
public:
    // Shared ownership keeps the Lua function available for as long as the operation exists, even
    // when the script has dropped it.
    explicit LuaCaptureOperation(std::shared_ptr<nqlua::Callback> function) : function_(std::move(function)) {}

    void operator()(const osg::Image& image, const unsigned int context_id) override
    {
        function_->call(&image, context_id);
    }

private:
    std::shared_ptr<nqlua::Callback> function_;
};

/// The operation last given to a handler. The library keeps its operation per captured window and reads it from a
/// record that exists only after the first capture, so the binding answers from its own copy.
class GivenOperation : public osg::Object {
public:
    GivenOperation() = default;
    // Cloning needs this constructor. The clone shares the operation whatever copyop asks for.
    GivenOperation(const GivenOperation& other, const osg::CopyOp& copyop)
        : osg::Object(other, copyop), operation(other.operation)
    {
    }
    META_Object(nqlua, GivenOperation)

        osg::ref_ptr<CaptureOperation> operation;
};

// Scans all user objects, because others may sit in the same container; the cast skips foreign and
// null entries. The const comes only from the path through a const handler: the records are
// created non-const below, so casting it away for the setter is valid.
GivenOperation* findGiven(const ScreenCaptureHandler& handler)
{
    if (const osg::UserDataContainer* container = handler.getUserDataContainer())
        for (unsigned i = 0; i < container->getNumUserObjects(); ++i)
            if (auto* given = dynamic_cast<const GivenOperation*>(container->getUserObject(i)))
                return const_cast<GivenOperation*>(given);
    return nullptr;
}

void setCaptureOperation(ScreenCaptureHandler& self, CaptureOperation* operation)
{
    GivenOperation* given = findGiven(self);
    // The record is made once and then reused, so setting A and then B leaves a single record that
    // holds B. The container takes the reference that keeps it alive.
    if (!given) {
        given = new GivenOperation;
        self.getOrCreateUserDataContainer()->addUserObject(given);
    }
    // A null operation keeps the record but empties it, and the getter then returns null.
    given->operation = operation;
    self.setCaptureOperation(operation);
}

/// Without an operation, the handler writes "screen_shot" files in the JPEG format.
ScreenCaptureHandler* makeHandler(CaptureOperation* operation, int numFrames)
{
    // Holding a reference from the start keeps the operation alive until the handler and the
    // record have taken theirs.
    const osg::ref_ptr<CaptureOperation> used = operation ? operation : new WriteToFile("screen_shot", "jpg");
    osg::ref_ptr<ScreenCaptureHandler> handler = new ScreenCaptureHandler(used.get(), numFrames);
    // The constructor already has the operation; this call fills the record, without which the
    // getter would return null on a new handler.
    setCaptureOperation(*handler, used.get());
    // Gives up the reference without deleting the handler, so the caller must take ownership.
    return handler.release();
}

CaptureOperation* getCaptureOperation(const ScreenCaptureHandler& self)
{
    const GivenOperation* given = findGiven(self);
    return given ? given->operation.get() : nullptr;
}

} // namespace

void declareViewerScreenCapture(LibraryIndex& index)
{
    using Text = const std::string&;

    // clang-format off
    Class<CaptureOperation, Bases<osg::Referenced>>(index, "osgViewer.ScreenCaptureHandler.CaptureOperation")
        .factory([](std::shared_ptr<nqlua::Callback> f) { return new LuaCaptureOperation(std::move(f)); }, "f");

    // The policy decides the file name. For "screen_shot", "jpg" and context 0, SEQUENTIAL_NUMBER
    // writes screen_shot_0_0.jpg, then screen_shot_0_1.jpg, while OVERWRITE reuses
    // screen_shot_0.jpg.
    Enum<WriteToFile::SavePolicy>(index, "osgViewer.ScreenCaptureHandler.WriteToFile.SavePolicy")
        .value("OVERWRITE", WriteToFile::OVERWRITE)
        .value("SEQUENTIAL_NUMBER", WriteToFile::SEQUENTIAL_NUMBER);

    Class<WriteToFile, Bases<CaptureOperation>>(index, "osgViewer.ScreenCaptureHandler.WriteToFile")
        .factory([](Text filename, Text extension) { return new WriteToFile(filename, extension); }, "filename", "extension")
        .factory([](Text filename, Text extension, WriteToFile::SavePolicy savePolicy) { return new WriteToFile(filename, extension, savePolicy); }, "filename", "extension", "savePolicy")
        .method("getSavePolicy", &WriteToFile::getSavePolicy)
        .method("setSavePolicy", &WriteToFile::setSavePolicy, "sp");

    // The shorter factories fill in one frame, and a nil operation selects the JPEG writer of
    // makeHandler. The operation accessors are bound to the functions above, not to the library's
    // members, to keep the record current.
    Class<ScreenCaptureHandler, Bases<osgGA::GUIEventHandler>>(index, "osgViewer.ScreenCaptureHandler")
        .factory([] { return makeHandler(nullptr, 1); })
        .factory([](CaptureOperation* operation) { return makeHandler(operation, 1); }, "operation")
        .factory(makeHandler, "operation", "numFrames")
        .method("captureNextFrame", &ScreenCaptureHandler::captureNextFrame, nilIsNoMatch("viewer"))
        .method("getCaptureOperation", getCaptureOperation)
        .method("getFramesToCapture", &ScreenCaptureHandler::getFramesToCapture)
        .method("getKeyEventTakeScreenShot", &ScreenCaptureHandler::getKeyEventTakeScreenShot)
        .method("getKeyEventToggleContinuousCapture", &ScreenCaptureHandler::getKeyEventToggleContinuousCapture)
        .method("setCaptureOperation", setCaptureOperation, "operation")
        .method("setFramesToCapture", &ScreenCaptureHandler::setFramesToCapture, "numFrames")
        .method("setKeyEventTakeScreenShot", &ScreenCaptureHandler::setKeyEventTakeScreenShot, "key")
        .method("setKeyEventToggleContinuousCapture", &ScreenCaptureHandler::setKeyEventToggleContinuousCapture, "key")
        .method("startCapture", &ScreenCaptureHandler::startCapture)
        .method("stopCapture", &ScreenCaptureHandler::stopCapture);
    // clang-format on
}

} // namespace nqlua
