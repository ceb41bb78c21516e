/*
 * Exposes viewers and scenes to scripts and keeps scripts from re-entering a traversal. Calls that
 * start a frame, run or traversal hold an InTraversal guard on a per-thread depth counter, which
 * ApplicationFrame and the script update operations raise as well. Update operations from scripts
 * are gathered in one ScriptUpdateOperations object per viewer, found again through the viewer's
 * user data and run by the library's own queue. Cameras, contexts, scenes, views and windows are
 * returned as snapshots that do not keep their entries alive.
 */
#include "bindings/osgViewer/Declarations.h"
#include "bindings/osgViewer/OsgViewerNamespace.h"

#include <osg/OperationThread>
#include <osg/Stats>
#include <osg/UserDataContainer>
#include <osg/observer_ptr>
#include <osgViewer/CompositeViewer>
#include <osgViewer/Viewer>

#include <algorithm>
#include <mutex>
#include <vector>

namespace nqlua {
namespace {

using osg::Operation;
using osgViewer::CompositeViewer;
using osgViewer::Scene;
using osgViewer::Viewer;
using osgViewer::ViewerBase;

/// A snapshot of a viewer's cameras, contexts, scenes, views or windows. An entry that has since been destroyed
/// reads as nil.
template <class T>
struct List {
    // Observers do not own, so a list that a script holds on to does not keep a closed window or a
    // removed view in memory.
    std::vector<osg::observer_ptr<T>> entries;

    osg::ref_ptr<T> get(unsigned i) const
    {
        osg::ref_ptr<T> entry;
        // lock takes a reference only if the object still exists, which also holds when another
        // thread is releasing it; otherwise entry stays null. The subscript checks no range
        // itself: the valid range is the i < size() condition stated in declareList.
        entries[i].lock(entry);
        return entry;
    }
    // Destroyed entries still count: a snapshot of three windows keeps size 3 after one is closed,
    // and get returns null for that one.
    unsigned size() const { return static_cast<unsigned>(entries.size()); }
};

// The getter is a template argument rather than a parameter, so each instantiation is an ordinary
// function that can be bound as a method and called from lambdas without captures.
template <class T, class Native, void (ViewerBase::*getter)(std::vector<Native*>&, bool)>
List<T> snapshot(ViewerBase& self, bool flag)
{
    std::vector<Native*> found;
    (self.*getter)(found, flag);
    // The inner braces build the vector from the range, turning each raw pointer into an observer
    // before the list leaves this function; the outer ones initialise the List. With nothing found
    // the list is empty.
    return {{found.begin(), found.end()}};
}

/// The library runs update operations with its queue locked, so an operation that adds or removes one would wait
/// for ever. The operations that scripts add run from one operation of this kind instead, which locks only to copy
/// its list: what they add or remove takes effect with the next update traversal.
class ScriptUpdateOperations : public Operation {
public:
    // The true is the keep flag. Without it the library would drop this operation from its queue
    // after the first update traversal, and later script operations would not run.
    ScriptUpdateOperations() : Operation("script update operations", true) {}

    void operator()(osg::Object* caller) override;

    void add(Operation* operation)
    {
        const std::lock_guard lock(mutex_);
        // Compared by address, so adding the same operation twice still runs it once per
        // traversal.
        if (std::find(operations_.begin(), operations_.end(), operation) == operations_.end())
            operations_.push_back(operation);
    }

    // An operation that is not in the list, or a null one, changes nothing.
    void remove(Operation* operation)
    {
        const std::lock_guard lock(mutex_);
        std::erase(operations_, operation);
    }

private:
    // Guards operations_ only and is not held while operations run. It is not recursive, so an
    // operation that called add or remove under it would block itself.
    std::mutex mutex_;
    std::vector<osg::ref_ptr<Operation>> operations_;
};

/// How deep the calling thread is in traversals that it started from a script, in script update operations or in
/// frames of the application.
thread_local int traversalDepth = 0;

// Marks a traversal started by a script for the length of a scope. If a script calls frame, the
// depth goes from 0 to 1; an update operation run by that frame sees 2, and a further frame from
// there is refused.
class InTraversal {
public:
    InTraversal()
    {
        // The check precedes the increment because the destructor does not run for an object whose
        // constructor throws; counting first would leave the depth too high for good.
        require(traversalDepth == 0, "it is called inside a traversal");
        ++traversalDepth;
    }
    ~InTraversal() { --traversalDepth; }
    // A copy would lower the depth a second time for a single increment.
    InTraversal(const InTraversal&) = delete;
    InTraversal& operator=(const InTraversal&) = delete;
};

void ScriptUpdateOperations::operator()(osg::Object* caller)
{
    // The copy holds references, so an operation that removes itself or a later one does not
    // destroy an object this loop still uses.
    std::vector<osg::ref_ptr<Operation>> operations;
    {
        const std::lock_guard lock(mutex_);
        operations = operations_;
    }
    // Counts directly instead of using InTraversal, which would refuse: this usually runs inside a
    // frame, where the depth is already above 0.
    ++traversalDepth;
    // Lowers the depth in a destructor, so that it is restored even if an operation throws.
    struct Leave {
        ~Leave() { --traversalDepth; }
    } leave;
    for (const osg::ref_ptr<Operation>& operation : operations) {
        (*operation)(caller);
        // The keep flag is read after the run, so an operation can end its own repetition by
        // clearing it. remove takes the mutex itself, which is free here.
        if (!operation->getKeep())
            remove(operation.get());
    }
}

/// Rides in the viewer's user-data container, so that the viewer finds its script operations again.
class ScriptUpdateOperationsHolder : public osg::Object {
public:
    ScriptUpdateOperationsHolder() = default;
    // A copied holder shares the same ScriptUpdateOperations object, not a duplicate of its list.
    ScriptUpdateOperationsHolder(const ScriptUpdateOperationsHolder& other, const osg::CopyOp& copyop)
        : osg::Object(other, copyop), operations(other.operations)
    {
    }
    META_Object(nqlua, ScriptUpdateOperationsHolder)

        osg::ref_ptr<ScriptUpdateOperations> operations;
};

// Returns null until a script has added its first operation to this viewer. The pointer is
// borrowed: the holder in the container owns a reference.
ScriptUpdateOperations* findScriptOperations(ViewerBase& viewer)
{
    if (const osg::UserDataContainer* container = viewer.getUserDataContainer())
        for (unsigned i = 0; i < container->getNumUserObjects(); ++i)
            if (const auto* holder = dynamic_cast<const ScriptUpdateOperationsHolder*>(container->getUserObject(i)))
                return holder->operations.get();
    return nullptr;
}

/// Whether the viewer's own queue may be changed now, without waiting for an update traversal to end.
bool queueIsFree(ViewerBase& viewer)
{
    // The mutex is a protected member of the library's queue. A derived class may form a pointer
    // to it, which then applies to any queue; no Access object is created.
    struct Access : osg::OperationQueue {
        static OpenThreads::Mutex& mutex(osg::OperationQueue& queue) { return queue.*(&Access::_operationsMutex); }
    };
    osg::OperationQueue* queue = viewer.getUpdateOperations();
    // One return serves two cases: without a queue there is nothing to wait for and the answer is
    // true, while a queue whose lock is taken gives false. trylock returns 0 when it gets the
    // lock.
    if (!queue || Access::mutex(*queue).trylock() != 0)
        return !queue;
    // Released at once, because the library's own add and remove calls lock this same mutex and
    // would otherwise wait for it.
    Access::mutex(*queue).unlock();
    return true;
}

// Adds to the viewer's script list, creating that list on first use. A null operation is ignored.
void addUpdateOperation(ViewerBase& self, Operation* operation)
{
    if (!operation)
        return;
    ScriptUpdateOperations* operations = findScriptOperations(self);
    if (!operations) {
        // Only the first addition has to change the library's queue, which is locked during an
        // update traversal. Once the list exists, operations can be added from inside a traversal.
        require(queueIsFree(self), "an update traversal is running");
        const osg::ref_ptr<ScriptUpdateOperationsHolder> holder = new ScriptUpdateOperationsHolder;
        holder->operations = new ScriptUpdateOperations;
        // The container lets later calls find the list, and the queue is what runs it; each holds
        // its own reference.
        self.getOrCreateUserDataContainer()->addUserObject(holder);
        self.addUpdateOperation(holder->operations);
        operations = holder->operations.get();
    }
    operations->add(operation);
}

void removeUpdateOperation(ViewerBase& self, Operation* operation)
{
    // Operations added by scripts are in this list, not in the viewer's queue.
    if (ScriptUpdateOperations* operations = findScriptOperations(self))
        operations->remove(operation);
    // The operation may also have been put in the viewer's own queue by native code. That step is
    // skipped while the queue is locked, so a script never waits here for a traversal to end.
    // queueIsFree is also true when there is no queue, hence the last test.
    if (operation && queueIsFree(self) && self.getUpdateOperations())
        self.removeUpdateOperation(operation);
}

// Asks the library to take the simulation time from its own reference clock; the overloads of
// advance and frame without a time pass it.
constexpr double useReferenceTime = USE_REFERENCE_TIME;

template <class T>
void declareList(LibraryIndex& index, const char* luaName)
{
    // clang-format off
    Class<List<T>>(index, luaName)
        .method("get", &List<T>::get, "i")
        .index(" i < self->size() ", &List<T>::size)
        .method("size", &List<T>::size);
    // clang-format on
}

void declareViewerBase(LibraryIndex& index)
{
    // These are constant function pointers, so the lambdas below can call them without capturing.
    // Those lambdas supply the library's default of true for the flag.
    constexpr auto cameras = snapshot<osg::Camera, osg::Camera, &ViewerBase::getCameras>;
    constexpr auto contexts = snapshot<osg::GraphicsContext, osg::GraphicsContext, &ViewerBase::getContexts>;
    constexpr auto scenes = snapshot<Scene, Scene, &ViewerBase::getScenes>;
    constexpr auto views = snapshot<osgViewer::View, osgViewer::View, &ViewerBase::getViews>;
    constexpr auto windows = snapshot<osgViewer::GraphicsWindow, osgViewer::GraphicsWindow, &ViewerBase::getWindows>;

    // clang-format off
    Enum<ViewerBase::ThreadingModel>(index, "osgViewer.ViewerBase.ThreadingModel")
        .value("SingleThreaded", ViewerBase::SingleThreaded)
        .value("CullDrawThreadPerContext", ViewerBase::CullDrawThreadPerContext)
        .value("ThreadPerContext", ViewerBase::ThreadPerContext)
        .value("DrawThreadPerContext", ViewerBase::DrawThreadPerContext)
        .value("CullThreadPerCameraDrawThreadPerContext", ViewerBase::CullThreadPerCameraDrawThreadPerContext)
        .value("ThreadPerCamera", ViewerBase::ThreadPerCamera)
        .value("AutomaticSelection", ViewerBase::AutomaticSelection);

    // With ON_DEMAND, run draws a frame only when checkNeedToDoFrame asks for one; with CONTINUOUS
    // it draws on every pass.
    Enum<ViewerBase::FrameScheme>(index, "osgViewer.ViewerBase.FrameScheme")
        .value("ON_DEMAND", ViewerBase::ON_DEMAND)
        .value("CONTINUOUS", ViewerBase::CONTINUOUS);

    // One list class per element type, matching the five snapshot functions above, so that what
    // the getters return is a declared type.
    declareList<osg::Camera>(index, "osgViewer.ViewerBase.Cameras");
    declareList<osg::GraphicsContext>(index, "osgViewer.ViewerBase.Contexts");
    declareList<osgViewer::GraphicsWindow>(index, "osgViewer.ViewerBase.Windows");
    declareList<Scene>(index, "osgViewer.ViewerBase.Scenes");
    declareList<osgViewer::View>(index, "osgViewer.ViewerBase.Views");

    // A traversal, frame or run that a script starts from inside another would walk lists that the outer one holds.
    Class<ViewerBase, Bases<osg::Object>>(index, "osgViewer.ViewerBase")
        .method("addUpdateOperation", addUpdateOperation, "operation")
        .method("advance", [](ViewerBase& self) { self.advance(useReferenceTime); })
        .method("advance", &ViewerBase::advance, "simulationTime")
        .method("areThreadsRunning", &ViewerBase::areThreadsRunning)
        .method("checkEvents", &ViewerBase::checkEvents)
        .method("checkNeedToDoFrame", &ViewerBase::checkNeedToDoFrame)
        .method("done", &ViewerBase::done)
        .method("eventTraversal", [](ViewerBase& self) { const InTraversal traversal; self.eventTraversal(); })
        .method("frame", [](ViewerBase& self) { const InTraversal traversal; self.frame(useReferenceTime); })
        .method("frame", [](ViewerBase& self, double simulationTime) { const InTraversal traversal; self.frame(simulationTime); }, "simulationTime")
        .method("getCameras", [](ViewerBase& self) { return cameras(self, true); })
        .method("getCameras", cameras, "onlyActive")
        .method("getContexts", [](ViewerBase& self) { return contexts(self, true); })
        .method("getContexts", contexts, "onlyValid")
        .method("getKeyEventSetsDone", &ViewerBase::getKeyEventSetsDone)
        .method("getQuitEventSetsDone", &ViewerBase::getQuitEventSetsDone)
        .method("getRealizeOperation", &ViewerBase::getRealizeOperation)
        .method("getReleaseContextAtEndOfFrameHint", &ViewerBase::getReleaseContextAtEndOfFrameHint)
        .method("getRunFrameScheme", &ViewerBase::getRunFrameScheme)
        .method("getRunMaxFrameRate", &ViewerBase::getRunMaxFrameRate)
        .method("getScenes", [](ViewerBase& self) { return scenes(self, true); })
        .method("getScenes", scenes, "onlyValid")
        .method("getThreadingModel", &ViewerBase::getThreadingModel)
        .method("getViews", [](ViewerBase& self) { return views(self, true); })
        .method("getViews", views, "onlyValid")
        .method("getWindows", [](ViewerBase& self) { return windows(self, true); })
        .method("getWindows", windows, "onlyValid")
        .method("isRealized", &ViewerBase::isRealized)
        .method("readConfiguration", &ViewerBase::readConfiguration, "filename")
        .method("realize", &ViewerBase::realize)
        .method("removeUpdateOperation", removeUpdateOperation, "operation")
        .method("renderingTraversals", [](ViewerBase& self) { const InTraversal traversal; self.renderingTraversals(); })
        .method("run", [](ViewerBase& self) { const InTraversal traversal; return self.run(); })
        .method("setDone", &ViewerBase::setDone, "done")
        .method("setKeyEventSetsDone", &ViewerBase::setKeyEventSetsDone, "key")
        .method("setQuitEventSetsDone", &ViewerBase::setQuitEventSetsDone, "flag")
        .method("setRealizeOperation", &ViewerBase::setRealizeOperation, "operation")
        .method("setReleaseContextAtEndOfFrameHint", &ViewerBase::setReleaseContextAtEndOfFrameHint, "hint")
        .method("setRunFrameScheme", &ViewerBase::setRunFrameScheme, "fs")
        .method("setRunMaxFrameRate", &ViewerBase::setRunMaxFrameRate, "frameRate")
        .method("setThreadingModel", &ViewerBase::setThreadingModel, "threadingModel")
        .method("setUpThreading", &ViewerBase::setUpThreading)
        .method("startThreading", &ViewerBase::startThreading)
        .method("stopThreading", &ViewerBase::stopThreading)
        .method("suggestBestThreadingModel", &ViewerBase::suggestBestThreadingModel)
        .method("updateTraversal", [](ViewerBase& self) { const InTraversal traversal; self.updateTraversal(); });
    // clang-format on
}

} // namespace

// Raises the depth without the check that InTraversal makes, so application frames may nest. The
// counter belongs to the thread, so the object must be destroyed on the thread that created it.
ApplicationFrame::ApplicationFrame()
{
    ++traversalDepth;
}

ApplicationFrame::~ApplicationFrame()
{
    --traversalDepth;
}

void declareViewerClasses(LibraryIndex& index)
{
    // Declares ViewerBase ahead of the two viewer classes that name it as a base.
    declareViewerBase(index);

    // clang-format off
    Class<Viewer, Bases<ViewerBase, osgViewer::View>>(index, "osgViewer.Viewer")
        .constructor<>()
        .method("elapsedTime", &Viewer::elapsedTime)
        .method("getViewerFrameStamp", &Viewer::getViewerFrameStamp)
        .method("getViewerStats", overload<>(&Viewer::getViewerStats))
        .method("setReferenceTime", [](Viewer& self) { self.setReferenceTime(0.0); })
        .method("setReferenceTime", &Viewer::setReferenceTime, "time")
        .method("setViewerStats", &Viewer::setViewerStats, "stats");

    // The index condition uses the parameter name given to getView: with two views, 0 and 1
    // satisfy it. setStartTick takes the Tick wrapper and passes on its count.
    Class<CompositeViewer, Bases<ViewerBase>>(index, "osgViewer.CompositeViewer")
        .constructor<>()
        .method("addView", [](CompositeViewer& self, osgViewer::View* view) { self.addView(view); }, "view")
        .method("elapsedTime", &CompositeViewer::elapsedTime)
        .method("getCameraWithFocus", overload<>(&CompositeViewer::getCameraWithFocus))
        .method("getFrameStamp", overload<>(&CompositeViewer::getFrameStamp))
        .method("getNumViews", &CompositeViewer::getNumViews)
        .method("getView", overload<unsigned>(&CompositeViewer::getView), "index")
        .index(" index < self->getNumViews() ", &CompositeViewer::getNumViews)
        .method("getViewWithFocus", overload<>(&CompositeViewer::getViewWithFocus))
        .method("getViewerFrameStamp", &CompositeViewer::getViewerFrameStamp)
        .method("getViewerStats", overload<>(&CompositeViewer::getViewerStats))
        .method("removeView", [](CompositeViewer& self, osgViewer::View* view) { self.removeView(view); }, "view")
        .method("setCameraWithFocus", &CompositeViewer::setCameraWithFocus, "camera")
        .method("setReferenceTime", [](CompositeViewer& self) { self.setReferenceTime(0.0); })
        .method("setReferenceTime", &CompositeViewer::setReferenceTime, "time")
        .method("setStartTick", [](CompositeViewer& self, Tick tick) { self.setStartTick(tick.count); }, "tick")
        .method("setViewerStats", &CompositeViewer::setViewerStats, "stats");

    // No constructor is declared: scripts reach a scene through getScenes, a view's getScene or
    // the static lookup by node below.
    Class<Scene, Bases<osg::Referenced>>(index, "osgViewer.Scene")
        .method("getSceneData", overload<>(&Scene::getSceneData))
        .method("setSceneData", &Scene::setSceneData, "node")
        .function("getScene", [](osg::Node* node) { return Scene::getScene(node); }, "node");
    // clang-format on
}

} // namespace nqlua
