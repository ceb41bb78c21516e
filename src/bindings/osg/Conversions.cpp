/*
 * Counts references through untyped pointers: each is read as an osg::Referenced without any
 * adjustment, so it has to be the address of that base, not of the derived object.
 */
#include "bindings/osg/Conversions.h"

namespace nqlua {
namespace {

const osg::Referenced& referenced(const void* identity)
{
    return *static_cast<const osg::Referenced*>(identity);
}

} // namespace

constexpr Counter referencedCounter{
    .count = [](const void* identity) { return referenced(identity).referenceCount(); },
    .ref = [](const void* identity) { referenced(identity).ref(); },
    .unref = [](const void* identity) { referenced(identity).unref(); },
    .unrefNoDelete = [](const void* identity) { referenced(identity).unref_nodelete(); },
};

} // namespace nqlua
