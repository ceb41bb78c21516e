#pragma once

#include "nqar2/base/Bus.h"
#include "nqar2/base/EventLoop.h"

#include <mutex>
#include <thread>

namespace nqar {

class Pipeline;

/// A member of at most one pipeline, whose thread serves it.
class PipelineElement : public Referenced {
public:
    /// Null when the element is in no pipeline.
    ref_ptr<Pipeline> getPipeline() const;

protected:
    virtual void onAddedToPipeline(Pipeline&) {}
    virtual void onRemovedFromPipeline(Pipeline&) {}

private:
    friend class Pipeline;

    mutable std::mutex mutex_;
    observer_ptr<Pipeline> pipeline_;
};

/// One worker thread running an event loop, which runs posted commands and timers in order.
///
/// The last reference may be released on any thread, the worker's own included: the worker is then left to end by
/// itself instead of being joined.
class Pipeline : public Referenced {
public:
    /// Returns once the worker runs; throws nqar::Exception when its loop cannot be made.
    explicit Pipeline(ref_ptr<Bus> bus = {});
    ~Pipeline() override;

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    /// The worker runs the command; what it throws is written to standard error as "error: " and its text.
    void post(const ref_ptr<Command>& command);

    /// Runs the function on the worker every `interval` seconds until cancelled or until the pipeline ends.
    int addTimer(double interval, EventLoop::Function function);
    void cancelTimer(int timer);

    const ref_ptr<Bus>& getBus() const { return bus_; }

    /// Throws nqar::Exception when the element belongs to another pipeline; does nothing when it belongs to this one.
    void addElement(const ref_ptr<PipelineElement>& element);

    /// The element leaves the pipeline on the worker's thread; returns at once.
    void removeElement(const ref_ptr<PipelineElement>& element);

    bool isWorkerThread() const { return std::this_thread::get_id() == worker_.get_id(); }

private:
    ref_ptr<Bus> bus_;
    std::shared_ptr<EventLoop> loop_;
    std::thread worker_;
};

} // namespace nqar
