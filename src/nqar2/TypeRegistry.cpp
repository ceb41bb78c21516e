/*
 * Keeps two separate tables from type name to factory, one for detectors and one for video inputs,
 * and builds objects from XML elements through them. Registration fills a table; the create
 * functions check the element's name, look up its "type" and call the factory found. A type must
 * therefore be registered before an element that names it is built.
 */
#include "nqar2/TypeRegistry.h"
#include "nqar2/Detector.h"
#include "nqar2/FileLoader.h"
#include "nqar2/base/Exception.h"
#include "nqxml/Node.h"

#include <map>
#include <mutex>

namespace nqar {
namespace {

template <class Factory>
struct Registry {
    std::mutex mutex;
    std::map<std::string, Factory> factories;

    static Registry& instance()
    {
        // Built on the first call, so a registration made during the static initialisation of
        // another source file finds the table ready.
        static Registry registry;
        return registry;
    }

    void add(const std::string& type, Factory factory)
    {
        const std::lock_guard lock(mutex);
        factories[type] = std::move(factory);
    }

    Factory find(const std::string& type)
    {
        const std::lock_guard lock(mutex);
        const auto found = factories.find(type);
        // Returned as a copy, so the factory runs after the lock is released. An empty function
        // stands for an unknown name, which create() turns into an exception.
        return found == factories.end() ? Factory() : found->second;
    }
};

template <class Factory>
auto create(const nqxml::Node& element, FileLoader* loader, const std::string& name, const std::string& kind)
{
    if (element.getName() != name)
        throw Exception("wrong node name: expected `" + name + "', got `" + element.getName() + "'");
    const auto type = nqxml::getAttribute(element, "type");
    const Factory factory = Registry<Factory>::instance().find(type);
    if (!factory)
        throw Exception("unknown " + kind + " type `" + type + "'");
    return factory(element, loader ? *loader : FileLoader::getDefault());
}

} // namespace

void registerDetectorType(const std::string& type, DetectorFactory factory)
{
    Registry<DetectorFactory>::instance().add(type, std::move(factory));
}

void registerVideoInputType(const std::string& type, VideoInputFactory factory)
{
    Registry<VideoInputFactory>::instance().add(type, std::move(factory));
}

ref_ptr<Detector> createDetector(const nqxml::Node& element, FileLoader* loader)
{
    return create<DetectorFactory>(element, loader, "detector", "detector");
}

ref_ptr<VideoInput> createVideoInput(const nqxml::Node& element, FileLoader* loader)
{
    return create<VideoInputFactory>(element, loader, "video_input", "videoInput");
}

} // namespace nqar
