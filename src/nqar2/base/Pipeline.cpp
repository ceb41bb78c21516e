/*
 * Runs a worker thread around an event loop and ties elements to it. Commands are wrapped so that
 * their exceptions end at standard error, while timers go to the loop as they are. An element's
 * link to its pipeline is weak and guarded by the element's mutex; joining happens on the caller's
 * thread, leaving on the worker.
 */
#include "nqar2/base/Pipeline.h"
#include "nqar2/base/Exception.h"

#include <future>
#include <iostream>

namespace nqar {

ref_ptr<Pipeline> PipelineElement::getPipeline() const
{
    const std::lock_guard lock(mutex_);
    return pipeline_.lock();
}

Pipeline::Pipeline(ref_ptr<Bus> bus) : bus_(std::move(bus)), loop_(EventLoop::create())
{
    std::promise<void> started;
    auto running = started.get_future();
    // The thread shares ownership of the loop, which must outlive the pipeline when the destructor
    // detaches the worker.
    worker_ = std::thread([loop = loop_, &started] {
        loop->post([&started] { started.set_value(); });
        loop->run();
    });
    // `started` is a local captured by reference, so the constructor must not return before the
    // posted function has used it.
    running.wait();
}

Pipeline::~Pipeline()
{
    loop_->stop();
    if (isWorkerThread())
        worker_.detach(); // Released by a command it runs: the loop ends when that command returns.
    else
        worker_.join();
}

void Pipeline::post(const ref_ptr<Command>& command)
{
    loop_->post([command] {
        try {
            command->run();
        } catch (const std::exception& error) {
            std::cerr << "error: " << error.what() << std::endl;
        } catch (...) {
            std::cerr << "unknown error" << std::endl;
        }
    });
}

int Pipeline::addTimer(double interval, EventLoop::Function function)
{
    return loop_->addTimer(interval, std::move(function));
}

void Pipeline::cancelTimer(int timer)
{
    loop_->cancelTimer(timer);
}

void Pipeline::addElement(const ref_ptr<PipelineElement>& element)
{
    {
        const std::lock_guard lock(element->mutex_);
        const ref_ptr<Pipeline> current = element->pipeline_.lock();
        if (current == this)
            return;
        if (current)
            throw Exception("cannot add an element to pipeline because it is already a member of another pipeline");
        element->pipeline_ = observer_ptr<Pipeline>(this);
    }
    // Called after unlocking, since the hook may call getPipeline(), which takes the same mutex.
    element->onAddedToPipeline(*this);
}

void Pipeline::removeElement(const ref_ptr<PipelineElement>& element)
{
    post(makeCommand([element, pipeline = observer_ptr<Pipeline>(this)] {
        {
            const std::lock_guard lock(element->mutex_);
            // A second removal, or one overtaken by a move to another pipeline, finds a different
            // link and does nothing.
            if (!(element->pipeline_ == pipeline))
                return;
            element->pipeline_ = {};
        }
        if (const auto owner = pipeline.lock())
            element->onRemovedFromPipeline(*owner);
    }));
}

} // namespace nqar
