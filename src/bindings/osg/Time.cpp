/*
 * Gives scripts the OSG timer and frame stamp. Tick values come out of tick and go back into
 * delta_s, which turns a pair of them into seconds.
 */
#include "bindings/osg/Declarations.h"

#include <osg/FrameStamp>
#include <osg/Timer>

namespace nqlua {
namespace {

using osg::FrameStamp;
using osg::Timer;

/// The counter runs forward, but a script may ask for the delta backwards.
double secondsBetween(const Timer& timer, Tick t1, Tick t2)
{
    // Subtracting first keeps full precision. With t1 = 10 and t2 = 4 the unsigned difference
    // wraps, and the signed cast turns it back into -6 before the scaling.
    return static_cast<double>(static_cast<std::int64_t>(t2.count - t1.count)) * timer.getSecondsPerTick();
}

Tick tickNow()
{
    return {Timer::instance()->tick()};
}

void declareTimer(LibraryIndex& index)
{
    // clang-format off
    Class<Tick>(index, "osg.Timer.Type");

    // The methods work on a timer the script made; the functions of the same names work on the
    // shared Timer::instance(), so calling start there moves the origin of time_s for all its
    // users.
    Class<Timer>(index, "osg.Timer")
        .constructor<>()
        .method("delta_s", secondsBetween, "t1", "t2")
        .method("start", overload<>(&Timer::setStartTick))
        .method("tick", [](const Timer& self) { return Tick{self.tick()}; })
        .method("time_s", &Timer::time_s)
        .function("delta_s", [](Tick t1, Tick t2) { return secondsBetween(*Timer::instance(), t1, t2); }, "t1", "t2")
        .function("start", [] { Timer::instance()->setStartTick(); })
        .function("tick", tickNow)
        .function("time_s", [] { return Timer::instance()->time_s(); });
    // clang-format on
}

} // namespace

void declareTime(LibraryIndex& index)
{
    declareTimer(index);

    // clang-format off
    Class<FrameStamp, Bases<osg::Referenced>>(index, "osg.FrameStamp")
        .constructor<>()
        .method("getFrameNumber", &FrameStamp::getFrameNumber)
        .method("setFrameNumber", &FrameStamp::setFrameNumber, "fnum")
        .method("getReferenceTime", &FrameStamp::getReferenceTime)
        .method("setReferenceTime", &FrameStamp::setReferenceTime, "refTime")
        .method("getSimulationTime", &FrameStamp::getSimulationTime)
        .method("setSimulationTime", &FrameStamp::setSimulationTime, "simTime");
    // clang-format on
}

} // namespace nqlua
