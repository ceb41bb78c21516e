#include "bindings/osg/Declarations.h"

#include <osg/DisplaySettings>
#include <osg/GraphicsContext>
#include <osg/GraphicsThread>
#include <osgViewer/GraphicsWindow>

#include <algorithm>
#include <unordered_map>

// The library makes windows only through a windowing system, which lives in osgViewer.
USE_GRAPHICSWINDOW()

namespace nqlua {
namespace {

using osg::GraphicsContext;
using osg::Operation;
using Traits = GraphicsContext::Traits;
using ResizedCallback = GraphicsContext::ResizedCallback;
using SwapCallback = GraphicsContext::SwapCallback;

/// The contexts whose operation queues this thread is running, innermost last. A queue that is running
/// keeps its place in the list of operations, so a change to it waits until the run has ended.
class QueueRuns {
public:
    static bool isRunning(const GraphicsContext& context) { return std::ranges::count(running(), &context) > 0; }

    class [[nodiscard]] Scope {
    public:
        explicit Scope(GraphicsContext& context) { running().push_back(&context); }
        ~Scope() { running().pop_back(); }

        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    static std::vector<const GraphicsContext*>& running()
    {
        static thread_local std::vector<const GraphicsContext*> contexts;
        return contexts;
    }
};

/// Calls its function with the graphics context that it runs in.
class LuaGraphicsOperation : public osg::GraphicsOperation {
public:
    LuaGraphicsOperation(std::shared_ptr<nqlua::Callback> function, const std::string& name, bool keep)
        : osg::GraphicsOperation(name, keep), function_(std::move(function))
    {
    }

    using osg::GraphicsOperation::operator();
    void operator()(osg::GraphicsContext* context) override
    {
        if (!context) {
            function_->call(context);
            return;
        }
        const QueueRuns::Scope run(*context);
        function_->call(context);
    }

private:
    std::shared_ptr<nqlua::Callback> function_;
};

/// The operations that a script took out of a queue while it was running; they go when the run has ended.
class DeferredRemovals {
public:
    static void add(GraphicsContext& context, Operation& operation)
    {
        pending()[&context].push_back({&operation, operation.getKeep()});
        operation.setKeep(false); // So that the run drops it if it reaches it first.
    }

    static void apply(GraphicsContext& context)
    {
        const auto entry = pending().find(&context);
        if (entry == pending().end())
            return;
        const auto operations = std::move(entry->second);
        pending().erase(entry);
        for (const auto& [operation, keep] : operations) {
            context.remove(operation.get());
            operation->setKeep(keep);
        }
    }

private:
    struct Removal {
        osg::ref_ptr<Operation> operation;
        bool keep; ///< What the operation had before, which it gets back once it is out of the queue.
    };

    static std::unordered_map<const GraphicsContext*, std::vector<Removal>>& pending()
    {
        static thread_local std::unordered_map<const GraphicsContext*, std::vector<Removal>> removals;
        return removals;
    }
};

/// Takes the operations that match out of the queue, or marks them to go once the running queue is done.
template <class Matches>
std::vector<osg::ref_ptr<Operation>> queuedOperations(GraphicsContext& self, Matches matches)
{
    std::vector<osg::ref_ptr<Operation>> matching;
    const OpenThreads::ScopedLock<OpenThreads::Mutex> lock(*self.getOperationsMutex());
    for (const auto& operation : self.getOperationsQueue())
        if (operation.valid() && matches(*operation))
            matching.push_back(operation);
    return matching;
}

/// Takes the operations that match out of the queue, or marks them to go once the running queue is done.
template <class Matches>
void removeOperations(GraphicsContext& self, Matches matches)
{
    const bool running = QueueRuns::isRunning(self);
    if (!running)
        DeferredRemovals::apply(self);
    for (const auto& operation : queuedOperations(self, matches)) {
        if (running)
            DeferredRemovals::add(self, *operation);
        else
            self.remove(operation.get());
    }
}

void runOperations(GraphicsContext& self)
{
    require(!QueueRuns::isRunning(self), "runOperations was called from one of the context's own operations, which are running already");
    DeferredRemovals::apply(self);
    {
        const QueueRuns::Scope run(self);
        self.runOperations();
    }
    DeferredRemovals::apply(self);
}

void add(GraphicsContext& self, Operation* operation)
{
    if (operation)
        self.add(operation);
}

/// The context's ID stays with the context: on closing, the library releases the GL objects of the ID that
/// its state names, and an ID that no context holds has nothing to release them from.
void setState(GraphicsContext& self, osg::State& state)
{
    if (const osg::State* current = self.getState())
        state.setContextID(current->getContextID());
    self.setState(&state);
}

osg::GraphicsContext* createGraphicsContext(Traits& traits)
{
    return GraphicsContext::createGraphicsContext(&traits);
}

/// Calls its function in place of the context's own resizing.
class LuaResizedCallback : public ResizedCallback {
public:
    explicit LuaResizedCallback(std::shared_ptr<nqlua::Callback> function) : function_(std::move(function)) {}

    void resizedImplementation(GraphicsContext* gc, int x, int y, int width, int height) override
    {
        function_->call(gc, x, y, width, height);
    }

private:
    std::shared_ptr<nqlua::Callback> function_;
};

/// Calls its function in place of the swap; the function swaps by calling swapBuffersImplementation.
class LuaSwapCallback : public SwapCallback {
public:
    explicit LuaSwapCallback(std::shared_ptr<nqlua::Callback> function) : function_(std::move(function)) {}

    void swapBuffersImplementation(GraphicsContext* gc) override { function_->call(gc); }

private:
    std::shared_ptr<nqlua::Callback> function_;
};

/// The library's own swap callbacks use the context that they are given.
void swapThrough(SwapCallback& self, GraphicsContext* gc)
{
    require(gc || dynamic_cast<LuaSwapCallback*>(&self), "gc is nil");
    self.swapBuffersImplementation(gc);
}

template <auto field>
using FieldOf = std::remove_cvref_t<decltype(std::declval<Traits&>().*field)>;

template <auto field>
FieldOf<field> getField(const Traits& self)
{
    return self.*field;
}

template <auto field>
void setField(Traits& self, FieldOf<field> value)
{
    self.*field = value;
}

/// The getter and the setter of one public field of the traits.
template <auto field>
void declareField(Class<Traits>& traits, const char* getter, const char* setter, const char* parameter)
{
    traits.method(getter, getField<field>).method(setter, setField<field>, parameter);
}

/// Traits of a window on the display that the process was given, not on the first one of the machine.
Traits* makeTraits(osg::DisplaySettings* ds)
{
    auto* traits = new Traits(ds);
    traits->readDISPLAY();
    return traits;
}

void declareTraits(LibraryIndex& index)
{
    // clang-format off
    Class<Traits> traits(index, "osg.GraphicsContext.Traits");
    traits.factory([] { return makeTraits(nullptr); })
        .factory(makeTraits, "ds");
    declareField<&Traits::x>(traits, "getX", "setX", "x");
    declareField<&Traits::y>(traits, "getY", "setY", "y");
    declareField<&Traits::width>(traits, "getWidth", "setWidth", "width");
    declareField<&Traits::height>(traits, "getHeight", "setHeight", "height");
    declareField<&Traits::windowName>(traits, "getWindowName", "setWindowName", "windowName");
    declareField<&Traits::windowDecoration>(traits, "getWindowDecoration", "setWindowDecoration", "b");
    declareField<&Traits::supportsResize>(traits, "getSupportsResize", "setSupportsResize", "b");
    declareField<&Traits::red>(traits, "getRed", "setRed", "red");
    declareField<&Traits::blue>(traits, "getBlue", "setBlue", "blue");
    declareField<&Traits::green>(traits, "getGreen", "setGreen", "green");
    declareField<&Traits::alpha>(traits, "getAlpha", "setAlpha", "alpha");
    declareField<&Traits::depth>(traits, "getDepth", "setDepth", "depth");
    declareField<&Traits::stencil>(traits, "getStencil", "setStencil", "stencil");
    declareField<&Traits::sampleBuffers>(traits, "getSampleBuffers", "setSampleBuffers", "sampleBuffers");
    declareField<&Traits::samples>(traits, "getSamples", "setSamples", "samples");
    declareField<&Traits::pbuffer>(traits, "getPBuffer", "setPBuffer", "pbuffer");
    declareField<&Traits::quadBufferStereo>(traits, "getQuadBufferStereo", "setQuadBufferStereo", "quadBufferStereo");
    declareField<&Traits::doubleBuffer>(traits, "getDoubleBuffer", "setDoubleBuffer", "doubleBuffer");
    declareField<&Traits::target>(traits, "getTarget", "setTarget", "target");
    declareField<&Traits::format>(traits, "getFormat", "setFormat", "format");
    declareField<&Traits::level>(traits, "getLevel", "setLevel", "level");
    declareField<&Traits::face>(traits, "getFace", "setFace", "face");
    declareField<&Traits::mipMapGeneration>(traits, "getMipMapGeneration", "setMipMapGeneration", "mipMapGeneration");
    declareField<&Traits::vsync>(traits, "getVSync", "setVSync", "vsync");
    // clang-format on
}

void declareContextCallbacks(LibraryIndex& index)
{
    // clang-format off
    Class<ResizedCallback, Bases<osg::Referenced>>(index, "osg.GraphicsContext.ResizedCallback")
        .factory([](std::shared_ptr<nqlua::Callback> f) { return new LuaResizedCallback(std::move(f)); }, "f")
        .method("resizedImplementation", &ResizedCallback::resizedImplementation, "gc", "x", "y", "width", "height");

    Class<SwapCallback, Bases<osg::Referenced>>(index, "osg.GraphicsContext.SwapCallback")
        .factory([](std::shared_ptr<nqlua::Callback> f) { return new LuaSwapCallback(std::move(f)); }, "f")
        .method("swapBuffersImplementation", swapThrough, "gc");

    Class<osg::SyncSwapBuffersCallback, Bases<SwapCallback>>(index, "osg.GraphicsContext.SyncSwapBuffersCallback")
        .constructor<>();
    // clang-format on
}

} // namespace

void declareGraphicsContexts(LibraryIndex& index)
{
    declareTraits(index);
    declareContextCallbacks(index);

    // clang-format off
    Class<osg::GraphicsOperation, Bases<Operation>>(index, "osg.GraphicsOperation")
        .factory([](std::shared_ptr<nqlua::Callback> f, const std::string& name) { return new LuaGraphicsOperation(std::move(f), name, false); }, "f", "name")
        .factory([](std::shared_ptr<nqlua::Callback> f, const std::string& name, bool keep) { return new LuaGraphicsOperation(std::move(f), name, keep); }, "f", "name", "keep");
    // clang-format on

    // clang-format off
    Class<GraphicsContext, Bases<osg::Object>>(index, "osg.GraphicsContext")
        .function("createGraphicsContext", createGraphicsContext, "traits")
        .method("add", add, "operation")
        .method("remove", [](GraphicsContext& self, Operation* operation) { removeOperations(self, [operation](const Operation& queued) { return &queued == operation; }); }, "operation")
        .method("removeByName", [](GraphicsContext& self, const std::string& name) { removeOperations(self, [&name](const Operation& queued) { return queued.getName() == name; }); }, "name")
        .method("removeAllOperations", [](GraphicsContext& self) { removeOperations(self, [](const Operation&) { return true; }); })
        .method("runOperations", runOperations)
        .method("getCurrentOperation", &GraphicsContext::getCurrentOperation)
        .method("bindPBufferToTexture", &GraphicsContext::bindPBufferToTexture, "buffer")
        .method("bindPBufferToTextureImplementation", &GraphicsContext::bindPBufferToTextureImplementation, "buffer")
        .method("clear", &GraphicsContext::clear)
        .method("close", [](GraphicsContext& self) { self.close(); })
        .method("close", &GraphicsContext::close, "callCloseImplementation")
        .method("closeImplementation", &GraphicsContext::closeImplementation)
        .method("createGraphicsThread", &GraphicsContext::createGraphicsThread)
        .method("getClearColor", &GraphicsContext::getClearColor)
        .method("setClearColor", &GraphicsContext::setClearColor, "color")
        .method("getClearMask", &GraphicsContext::getClearMask)
        .method("setClearMask", &GraphicsContext::setClearMask, "mask")
        .method("getTimeSinceLastClear", &GraphicsContext::getTimeSinceLastClear)
        .method("getTraits", [](GraphicsContext& self) { return const_cast<Traits*>(self.getTraits()); })
        .method("isCurrent", &GraphicsContext::isCurrent)
        .method("isRealized", &GraphicsContext::isRealized)
        .method("isRealizedImplementation", &GraphicsContext::isRealizedImplementation)
        .method("makeContextCurrent", [](GraphicsContext& self, GraphicsContext* context) { self.makeContextCurrent(context); }, "context")
        .method("makeContextCurrentImplementation", &GraphicsContext::makeContextCurrentImplementation, "readContext")
        .method("makeCurrent", [](GraphicsContext& self) { self.makeCurrent(); })
        .method("makeCurrentImplementation", &GraphicsContext::makeCurrentImplementation)
        .method("realize", &GraphicsContext::realize)
        .method("realizeImplementation", &GraphicsContext::realizeImplementation)
        .method("releaseContext", &GraphicsContext::releaseContext)
        .method("releaseContextImplementation", &GraphicsContext::releaseContextImplementation)
        .method("resized", &GraphicsContext::resized, "x", "y", "width", "height")
        .method("resizedImplementation", &GraphicsContext::resizedImplementation, "x", "y", "width", "height")
        .method("getResizedCallback", overload<>(&GraphicsContext::getResizedCallback))
        .method("setResizedCallback", &GraphicsContext::setResizedCallback, "cb")
        .method("getState", overload<>(&GraphicsContext::getState))
        .method("setState", setState, "state")
        .method("getSwapCallback", overload<>(&GraphicsContext::getSwapCallback))
        .method("setSwapCallback", &GraphicsContext::setSwapCallback, "cb")
        .method("swapBuffers", &GraphicsContext::swapBuffers)
        .method("swapBuffersCallbackOrImplemenation", &GraphicsContext::swapBuffersCallbackOrImplementation)
        .method("swapBuffersImplementation", &GraphicsContext::swapBuffersImplementation);
    // clang-format on
}

} // namespace nqlua
