#include "bindings/osg/ChargedData.h"

#include "foundation/ScopeExit.h"

#include <osg/Observer>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace nqlua {
namespace {

/// What a buffer's memory counts against its scripts' budget. The buffer's end gives it back, on whatever thread.
class DataCharge : public osg::Observer {
public:
    void objectDeleted(void* data) override;

    HeldMemory held;
};

/// The charges by their buffers. Never destroyed: a buffer may end in a static destructor.
struct Charges {
    std::mutex mutex;
    std::unordered_map<const osg::Referenced*, std::unique_ptr<DataCharge>> byData;

    static Charges& instance()
    {
        static auto& charges = *new Charges;
        return charges;
    }
};

void DataCharge::objectDeleted(void* data)
{
    std::unique_ptr<DataCharge> self; // This, destroyed once the lock is given back.
    Charges& charges = Charges::instance();
    const std::lock_guard lock(charges.mutex);
    if (const auto entry = charges.byData.find(static_cast<const osg::Referenced*>(data));
        entry != charges.byData.end()) {
        self = std::move(entry->second);
        charges.byData.erase(entry);
    }
}

/// Made on first use. The buffer outlives the call, as the caller holds it.
DataCharge& chargeOf(const osg::BufferData& data)
{
    const osg::Referenced* key = &data;
    Charges& charges = Charges::instance();
    DataCharge* charge = nullptr;
    {
        const std::lock_guard lock(charges.mutex);
        std::unique_ptr<DataCharge>& entry = charges.byData[key];
        if (entry)
            return *entry;
        entry = std::make_unique<DataCharge>();
        charge = entry.get();
    }
    data.addObserver(charge);
    return *charge;
}

DataCharge* foundCharge(const osg::BufferData& data)
{
    Charges& charges = Charges::instance();
    const std::lock_guard lock(charges.mutex);
    const auto entry = charges.byData.find(&data);
    return entry != charges.byData.end() ? entry->second.get() : nullptr;
}

} // namespace

void chargeData(CallingScript script, const osg::BufferData& data, std::size_t bytes)
{
    chargeOf(data).held.count(script, bytes);
}

void settleData(const osg::BufferData& data, std::size_t bytes)
{
    if (DataCharge* charge = foundCharge(data))
        charge->held.settle(bytes);
}

std::size_t ownedPixelBytes(const osg::Image& image)
{
    return image.data() && image.getAllocationMode() != osg::Image::NO_DELETE ? image.getTotalSizeInBytes() : 0;
}

void changeChargedPixels(CallingScript script, osg::Image& image, std::size_t bytes,
                         const std::function<void()>& change)
{
    chargeData(script, image, std::max(bytes, ownedPixelBytes(image)));
    const NQ::ScopeExit settle([&] { settleData(image, ownedPixelBytes(image)); });
    change();
}

osg::ref_ptr<osg::Image> chargedImage(CallingScript script, osg::ref_ptr<osg::Image> image)
{
    if (image)
        chargeData(script, *image, ownedPixelBytes(*image));
    return image;
}

void swapCharges(const osg::Image& one, const osg::Image& other)
{
    chargeOf(one).held.swap(chargeOf(other).held);
}

} // namespace nqlua
