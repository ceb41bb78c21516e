/*
 * Declares the script classes osg.Referenced and osg.Object, and keeps one process-wide tally of
 * the references that scripts take by hand. A script's ref goes through take, which counts the
 * object and then raises its own reference count. Both unref and unref_nodelete go through
 * giveBack, which needs a matching entry in the tally before it lowers that count. One mutex
 * guards the tally.
 */
#include "bindings/osg/Declarations.h"

#include <osg/Object>

#include <mutex>
#include <unordered_map>

namespace nqlua {
namespace {

using osg::Object;
using osg::Referenced;

/// The references that scripts took with `ref`, which are the only ones that they may give back.
class ScriptReferences {
public:
    static ScriptReferences& instance()
    {
        // Allocated once and not destroyed, so the tally stays usable while other statics are torn
        // down at exit.
        static auto& references = *new ScriptReferences;
        return references;
    }

    int take(const Referenced& object)
    {
        require(!isLent(&object), "self is lent for one call only");
        const std::lock_guard lock(mutex_);
        // A new object starts at zero, so two calls of ref leave 2 here and two calls of unref
        // empty the entry again.
        ++counts_[&object];
        return object.ref();
    }

    /// Never deletes: the userdata of the call still has its reference.
    int giveBack(const Referenced& object)
    {
        const std::lock_guard lock(mutex_);
        const auto entry = counts_.find(&object);
        require(entry != counts_.end(), "no reference taken with ref is left");
        // The entry goes at zero, so a later object at the same address does not inherit an old
        // count.
        if (--entry->second == 0)
            counts_.erase(entry);
        return object.unref_nodelete();
    }

private:
    std::mutex mutex_;
    std::unordered_map<const Referenced*, int> counts_;
};

// Bound to both unref and unref_nodelete, so neither name deletes the object.
int giveBack(const Referenced& self)
{
    return ScriptReferences::instance().giveBack(self);
}

} // namespace

void declareObjects(LibraryIndex& index)
{
    // clang-format off
    Class<Referenced>(index, "osg.Referenced")
        .method("getThreadSafeRefUnref", &Referenced::getThreadSafeRefUnref)
        .method("setThreadSafeRefUnref", &Referenced::setThreadSafeRefUnref, "ts")
        .method("referenceCount", &Referenced::referenceCount)
        .method("ref", [](const Referenced& self) { return ScriptReferences::instance().take(self); })
        .method("unref", giveBack)
        .method("unref_nodelete", giveBack);

    Enum<Object::DataVariance>(index, "osg.Object.DataVariance")
        .value("DYNAMIC", Object::DYNAMIC)
        .value("STATIC", Object::STATIC)
        .value("UNSPECIFIED", Object::UNSPECIFIED);

    Class<Object, Bases<Referenced>>(index, "osg.Object")
        .method("className", &Object::className)
        .method("libraryName", &Object::libraryName)
        .method("getName", &Object::getName)
        .method("setName", overload<const std::string&>(&Object::setName), "name")
        .method("getDataVariance", &Object::getDataVariance)
        .method("setDataVariance", &Object::setDataVariance, "dv");
    // clang-format on
}

} // namespace nqlua
