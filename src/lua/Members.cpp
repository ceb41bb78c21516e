/*
 * Works out inheritance between bound types from the bases that their members list: which methods
 * a type has, and how a pointer moves between a type and its bases. Both casts search depth first,
 * in the order of the bases, and follow one conversion for each step.
 */
#include "lua/Members.h"

namespace nqlua {

std::map<std::string_view, const OverloadSet*> allMethods(const TypeDescriptor& type)
{
    std::map<std::string_view, const OverloadSet*> methods;
    if (!type.members)
        return methods;
    for (const auto& [name, method] : type.members->methods)
        methods.emplace(name, &method);
    for (const Base& base : type.members->bases) {
        for (const auto& [name, method] : allMethods(*base.type)) {
            // Two bases may share an ancestor whose method only the later one replaces.
            const auto [entry, isNew] = methods.emplace(name, method);
            // Only the relation of the owners matters here, so the cast gets a null object. If B
            // and C derive from A and only C replaces f, a type with bases B and C first gets A's
            // f, then C's.
            void* none = nullptr;
            if (!isNew && castTo(*entry->second->owner, *method->owner, none))
                entry->second = method;
        }
    }
    return methods;
}

bool detail::castThroughBases(const TypeDescriptor& target, const TypeDescriptor& type, void*& object)
{
    if (&type == &target)
        return true;
    if (!type.members)
        return false;
    for (const Base& base : type.members->bases) {
        // Converted in a copy, so a branch that does not reach the target leaves the caller's
        // pointer unchanged.
        void* part = base.upcast(object);
        if (base.type == &target || detail::castThroughBases(target, *base.type, part)) {
            object = part;
            return true;
        }
    }
    return false;
}

void* downcast(const TypeDescriptor& target, const TypeDescriptor& type, void* object)
{
    if (&type == &target)
        return object;
    if (!target.members)
        return nullptr;
    for (const Base& base : target.members->bases) {
        // Climbs from the target to the object's type, then converts on the way back: for C over B
        // over A, an A becomes a B, then a C. Null at one step makes the whole result null.
        if (void* part = downcast(*base.type, type, object)) {
            void* whole = base.downcast(part);
            const auto admits = target.members->admitsDowncast;
            return whole && (!admits || admits(whole)) ? whole : nullptr;
        }
    }
    return nullptr;
}

} // namespace nqlua
