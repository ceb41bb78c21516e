#include "bindings/osg/Declarations.h"

#include <osg/Stats>

namespace nqlua {
namespace {

using osg::Stats;
using AttributeMap = Stats::AttributeMap;

constexpr unsigned lastFrameNumber = ~0U;

/// The longest window that a script may ask for; each frame of it is a map.
constexpr unsigned maxFrames = 1U << 20;

/// The parts of a record that the library keeps to itself, and which a script's changes must keep in step.
struct Record : Stats {
    using Lock = OpenThreads::ScopedLock<OpenThreads::Mutex>;

    static OpenThreads::Mutex& mutex(Stats& stats) { return stats.*&Record::_mutex; }
    static unsigned& base(Stats& stats) { return stats.*&Record::_baseFrameNumber; }
    static unsigned& latest(Stats& stats) { return stats.*&Record::_latestFrameNumber; }
    static AttributeMapList& maps(Stats& stats) { return stats.*&Record::_attributeMapList; }
    static AttributeMap& outOfWindow(Stats& stats) { return stats.*&Record::_invalidAttributeMap; }
    static CollectMap& switches(Stats& stats) { return stats.*&Record::_collectMap; }

    static unsigned frameCount(Stats& stats) { return static_cast<unsigned>(maps(stats).size()); }

    /// The multiple of the window's length at or below the frame, so that every frame of the window has its slot.
    static void placeBase(Stats& stats)
    {
        const unsigned count = frameCount(stats);
        base(stats) = count == 0 ? 0 : latest(stats) / count * count;
    }
};

/// One attribute map of a record, found again at each call: the record may have rebuilt its window.
struct AttributeMapView {
    osg::ref_ptr<Stats> owner;
    std::optional<unsigned> slot; ///< Empty for the map that stands for the frames outside the window.

    AttributeMap& map() const
    {
        if (!slot)
            return Record::outOfWindow(*owner);
        require(*slot < Record::frameCount(*owner), "the record no longer has the slot of the map");
        return Record::maps(*owner)[*slot];
    }
};

/// Two views of one map are equal, as the map is the same.
bool sameMap(const AttributeMapView& a, const AttributeMapView& b)
{
    return a.owner == b.owner && a.slot == b.slot;
}

/// The attribute maps of a record, in slot order.
struct AttributeMapListView {
    osg::ref_ptr<Stats> owner;
};

/// The switches of a record.
struct CollectMapView {
    osg::ref_ptr<Stats> owner;
};

void admitFrameCount(unsigned numberOfFrames)
{
    require(numberOfFrames > 0, "numberOfFrames is 0");
    require(numberOfFrames <= maxFrames, "numberOfFrames is above 1048576");
}

Stats* makeStats(const std::string& name, unsigned numberOfFrames)
{
    admitFrameCount(numberOfFrames);
    return new Stats(name, numberOfFrames);
}

/// The library starts the new window at frame 0; the record keeps its latest frame, and the window ends there.
void allocate(Stats& self, unsigned numberOfFrames)
{
    admitFrameCount(numberOfFrames);
    const unsigned latest = self.getLatestFrameNumber();
    self.allocate(numberOfFrames);
    const Record::Lock lock(Record::mutex(self));
    Record::latest(self) = latest;
    Record::placeBase(self);
}

/// A jump past the whole window clears every map at once, where the library would clear one frame at a time.
bool setAttribute(Stats& self, unsigned frameNumber, const std::string& attr, double val)
{
    require(frameNumber != lastFrameNumber, "frameNumber is 4294967295, the last one");
    require(Record::frameCount(self) > 0, "the record has no frames"); // Where allocate ran out of memory.
    {
        const Record::Lock lock(Record::mutex(self));
        const unsigned count = Record::frameCount(self);
        if (frameNumber > Record::latest(self) && frameNumber - Record::latest(self) > count) {
            for (AttributeMap& map : Record::maps(self))
                map.clear();
            Record::latest(self) = frameNumber - 1;
            Record::placeBase(self);
        }
    }
    return self.setAttribute(frameNumber, attr, val);
}

AttributeMapView getAttributeMap(Stats& self, unsigned frameNumber)
{
    AttributeMap& found = self.getAttributeMap(frameNumber);
    const Record::Lock lock(Record::mutex(self));
    auto& maps = Record::maps(self);
    for (unsigned slot = 0; slot < maps.size(); ++slot)
        if (&maps[slot] == &found)
            return {&self, slot};
    return {&self, std::nullopt};
}

std::tuple<bool, double> getAttribute(Stats& self, unsigned frameNumber, const std::string& attr)
{
    double value = 0;
    const bool found = self.getAttribute(frameNumber, attr, value);
    return {found, found ? value : 0};
}

/// Frames outside the window never count, so the range is cut to the window before the library walks it.
std::tuple<bool, double> averageOver(Stats& self, unsigned start, unsigned end, const std::string& attr, bool inverse)
{
    if (end < start)
        std::swap(start, end);
    start = std::max(start, self.getEarliestFrameNumber());
    end = std::min(end, self.getLatestFrameNumber());
    double value = 0;
    const bool found = start <= end && self.getAveragedAttribute(start, end, attr, value, inverse);
    return {found, found ? value : 0};
}

std::tuple<bool, double> averageOverWindow(Stats& self, const std::string& attr, bool inverse)
{
    return averageOver(self, self.getEarliestFrameNumber(), self.getLatestFrameNumber(), attr, inverse);
}

void declareContainers(LibraryIndex& index)
{
    // clang-format off
    Class<AttributeMapView>(index, "osg.Stats.AttributeMap")
        .method("count", [](const AttributeMapView& self, const std::string& attr) { return static_cast<unsigned>(self.map().count(attr)); }, "attr")
        .method("get", [](const AttributeMapView& self, const std::string& attr) { return self.map()[attr]; }, "attr")
        .method("size", [](const AttributeMapView& self) { return static_cast<unsigned>(self.map().size()); })
        .comparedBy<sameMap>();

    Class<AttributeMapListView>(index, "osg.Stats.AttributeMapList")
        .method("get", [](const AttributeMapListView& self, int index) { return AttributeMapView{self.owner, static_cast<unsigned>(index)}; }, "index")
        .index(" index < self->size() ", [](const AttributeMapListView& self) { return Record::frameCount(*self.owner); })
        .method("size", [](const AttributeMapListView& self) { return static_cast<int>(Record::frameCount(*self.owner)); });

    Class<CollectMapView>(index, "osg.Stats.CollectMap")
        .method("count", [](const CollectMapView& self, const std::string& name) { return static_cast<unsigned>(Record::switches(*self.owner).count(name)); }, "name")
        .method("get", [](const CollectMapView& self, const std::string& name) { return Record::switches(*self.owner)[name]; }, "name")
        .method("size", [](const CollectMapView& self) { return static_cast<unsigned>(Record::switches(*self.owner).size()); });
    // clang-format on
}

} // namespace

void declareStatistics(LibraryIndex& index)
{
    declareContainers(index);

    // clang-format off
    Class<Stats, Bases<osg::Referenced>>(index, "osg.Stats")
        .factory([](const std::string& name) { return makeStats(name, 25); }, "name")
        .factory(makeStats, "name", "numberOfFrames")
        .method("allocate", allocate, "numberOfFrames")
        .method("collectStats", [](Stats& self, const std::string& stat, bool flag) { self.collectStats(stat, flag); }, "stat", "flag")
        .method("collectStats", [](const Stats& self, const std::string& stat) { return self.collectStats(stat); }, "stat")
        .method("getAttribute", getAttribute, "frameNumber", "attr").listed<>()
        .method("getAttributeMap", getAttributeMap, "frameNumber")
        .method("getAveragedAttribute", [](Stats& self, const std::string& attr) { return averageOverWindow(self, attr, false); }, "attr").listed<>()
        .method("getAveragedAttribute", averageOverWindow, "attr", "averageInInverseSpace").listed<>()
        .method("getAveragedAttribute", [](Stats& self, unsigned start, unsigned end, const std::string& attr) { return averageOver(self, start, end, attr, false); }, "startFameNumber", "endFrameNumber", "attr").listed<>()
        .method("getAveragedAttribute", averageOver, "startFameNumber", "endFrameNumber", "attr", "averageInInverseSpace").listed<>()
        .method("getEarliestFrameNumber", &Stats::getEarliestFrameNumber)
        .method("getLatestFrameNumber", &Stats::getLatestFrameNumber)
        .method("getName", &Stats::getName)
        .method("setName", &Stats::setName, "name")
        .method("setAttribute", setAttribute, "frameNumber", "attr", "val");
    // clang-format on
}

} // namespace nqlua
